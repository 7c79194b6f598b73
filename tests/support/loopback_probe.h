#pragma once
// Whether something listens on a port of 127.0.0.1: a connection is made and
// dropped at once. The program tests ask it of the real executable.
#include <QHostAddress>
#include <QTcpSocket>

namespace qv::test {

inline bool Accepts(int port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port));
    const bool up = probe.waitForConnected(200);
    probe.abort();
    return up;
}

} // namespace qv::test
