#pragma once
// A relay of the test's between a client and a server: it passes bytes both
// ways, keeps the head of every request the client sends (so a test sees
// its ranges and which connection each came on), and may cut one connection
// once some bytes of the server's went through, as a link that fails midway.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <functional>
#include <utility>
#include <vector>

namespace qv::test {

class Cutting_Relay {
public:
    // Listens on 127.0.0.1 and dials server:port for each connection it
    // takes. Connection number cut_connection (counted from 1; 0 for none)
    // is cut after cut_after bytes of the server's reached the client.
    Cutting_Relay(const QHostAddress& server, int port, int cut_connection = 0, qint64 cut_after = 0);
    Cutting_Relay(const Cutting_Relay&) = delete;
    Cutting_Relay& operator=(const Cutting_Relay&) = delete;

    int Port() const { return int(listener_.serverPort()); }
    // The heads the client sent on one connection, each with its blank line.
    QList<QByteArray> Heads_On(int connection) const;

    int connections = 0;
    bool cut = false;                              // the cut was made
    std::vector<std::pair<int, QByteArray>> heads; // (connection, head), in the order they came
    // Called for each head as it passes (the test's log).
    std::function<void(int connection, const QByteArray& head)> on_head;

private:
    QTcpServer listener_;
};

} // namespace qv::test
