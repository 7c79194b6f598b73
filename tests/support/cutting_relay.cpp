#include "support/cutting_relay.h"

#include <QTcpSocket>
#include <memory>

namespace qv::test {

Cutting_Relay::Cutting_Relay(const QHostAddress& server, int port, int cut_connection, qint64 cut_after)
{
    listener_.listen(QHostAddress::LocalHost);
    QObject::connect(&listener_, &QTcpServer::newConnection, [this, server, port, cut_connection, cut_after] {
        while (QTcpSocket* client = listener_.nextPendingConnection()) {
            const int connection = ++connections;
            auto* upstream = new QTcpSocket(client);
            auto pending = std::make_shared<QByteArray>(); // the client's bytes before the server answered the dial
            auto unread = std::make_shared<QByteArray>();  // the client's bytes not yet split into heads
            QObject::connect(upstream, &QTcpSocket::connected, [upstream, pending] {
                upstream->write(*pending);
                pending->clear();
            });
            QObject::connect(client, &QTcpSocket::readyRead, [this, client, upstream, pending, unread, connection] {
                const QByteArray bytes = client->readAll();
                // A download's requests carry no body: everything the client sends is heads.
                unread->append(bytes);
                for (qsizetype end = unread->indexOf("\r\n\r\n"); end >= 0; end = unread->indexOf("\r\n\r\n")) {
                    const QByteArray head = unread->left(end + 4);
                    unread->remove(0, end + 4);
                    heads.emplace_back(connection, head);
                    if (on_head)
                        on_head(connection, head);
                }
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->write(bytes);
                else
                    pending->append(bytes);
            });
            auto passed = std::make_shared<qint64>(0);
            QObject::connect(upstream, &QTcpSocket::readyRead,
                             [this, client, upstream, passed, connection, cut_connection, cut_after] {
                                 const QByteArray bytes = upstream->readAll();
                                 if (connection != cut_connection || *passed + bytes.size() < cut_after) {
                                     *passed += bytes.size();
                                     client->write(bytes);
                                     return;
                                 }
                                 client->write(bytes.left(cut_after - *passed));
                                 *passed = cut_after;
                                 cut = true;
                                 upstream->abort();
                                 client->disconnectFromHost();
                             });
            QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            QObject::connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(server, quint16(port));
        }
    });
}

QList<QByteArray> Cutting_Relay::Heads_On(int connection) const
{
    QList<QByteArray> out;
    for (const auto& [on, head] : heads)
        if (on == connection)
            out.append(head);
    return out;
}

} // namespace qv::test
