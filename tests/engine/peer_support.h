#pragma once
// Helpers for the connection tests: a started servent that listens on its
// port, raw peers on 127.0.0.1 that send and read bytes by hand, and the
// record behind a connection row.
#include "support/servent_fixture.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace qv::test {

inline const QByteArray Connect_Line = "GNUTELLA CONNECT/0.4\n\n";
inline const QByteArray OK_Line = "GNUTELLA OK\n\n";

// A free port that a servent will dial.
inline int Dialable_Port()
{
    return Free_Port();
}

// A raw server on 127.0.0.1 at a dialable port.
inline void Listen_Dialable(QTcpServer& server)
{
    for (int tries = 0; tries < 500 && !server.isListening(); ++tries)
        server.listen(QHostAddress::LocalHost, quint16(20000 + QRandomGenerator::global()->bounded(12768)));
    ASSERT_TRUE(server.isListening());
}

// Starts the servent and has it listen on a dialable port of its own.
inline void Start_Listening(Test_Servent& t)
{
    t.Start();
    t.port = Dialable_Port();
    t.s->C.txt_Port = QString::number(t.port);
    t.s->connections().Init_Listen_Port();
    ASSERT_EQ(t.s->Socks.Local_Port(), t.port);
}

// A raw peer connected to 127.0.0.1:port.
inline std::unique_ptr<QTcpSocket> Dial(int port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(Wait_Until([&] { return s->state() == QAbstractSocket::ConnectedState; }));
    return s;
}

// Sends bytes and lets them travel.
inline void Send(QTcpSocket& s, const QByteArray& bytes, int pump_ms = 50)
{
    s.write(bytes);
    s.flush();
    Pump(pump_ms);
}

// Exactly n bytes, or what came within the time limit.
inline QByteArray Read_Exactly(QTcpSocket& s, qint64 n, int timeout_ms = 5000)
{
    Wait_Until([&] { return s.bytesAvailable() >= n; }, timeout_ms);
    return s.read(n);
}

inline bool Wait_Closed(QTcpSocket& s, int timeout_ms = 5000)
{
    return Wait_Until([&] { return s.state() == QAbstractSocket::UnconnectedState; }, timeout_ms);
}

// The key of a raw peer's incoming connection as the servent lists it.
inline QString Key_Of(const QTcpSocket& peer)
{
    return QStringLiteral("127.0.0.1:") + QString::number(peer.localPort());
}

// The slot a connection row names, -1 when there is no such row.
inline int Slot_Of(Servent& s, const QString& key)
{
    const int p = s.connections().lv_Connections.Find(key);
    return p ? s.connections().lv_Connections.Sub(p, 3).toInt() : -1;
}

// A raw peer of the servent past the handshake; answers its slot.
inline int Handshaken_Peer(Test_Servent& t, std::unique_ptr<QTcpSocket>& peer)
{
    peer = Dial(t.port);
    peer->write(Connect_Line);
    EXPECT_EQ(Read_Exactly(*peer, OK_Line.size()), OK_Line);
    EXPECT_TRUE(Wait_Until([&] { return Slot_Of(*t.s, Key_Of(*peer)) >= 0; }));
    return Slot_Of(*t.s, Key_Of(*peer));
}

} // namespace qv::test
