#pragma once
// A servent that is not started, whose connection slots are made by hand: each
// slot is a real loopback connection whose far end the test holds, so what the
// servent sends on a slot can be read byte for byte. Descriptors are fed by
// filling a record's receive buffer directly.
#include "support/descriptors.h"
#include "support/servent_fixture.h"

#include "protocol/descriptor.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace qv::test {

class Loopback_Slots : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Servent> S = std::make_unique<Servent>(dir.path());
    QTcpServer server;
    std::map<int, std::unique_ptr<QTcpSocket>> far;

    void SetUp() override
    {
        if (!server.isListening()) {
            ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        }
        S->C.chk_ForceIP = true;
        S->C.txt_ForcedIP = QStringLiteral("127.0.0.1");
    }
    void TearDown() override
    {
        far.clear();
        S.reset();
    }

    // Slot i becomes a peer connection past its handshake over a real socket.
    Sockets& Peer(int i, qint16 type = Type_Incoming)
    {
        Sockets& r = S->connections().Rec(i);
        r.Sock_Index = i;
        r.Connection_Type = Type_Incoming; // no connect line is sent on the connected event
        S->Socks.Connect(i, QStringLiteral("127.0.0.1"), server.serverPort(), false);
        EXPECT_TRUE(Wait_Until([&] { return server.hasPendingConnections() && S->Socks.Is_Connected(i); }));
        far[i].reset(server.nextPendingConnection());
        far[i]->setParent(nullptr);
        r.Connection_Type = type;
        r.Negotiated = true;
        r.Sock_State = true;
        S->connections().Add_Peer_Slot(i);
        S->connections().Max_Sock = std::max(S->connections().Max_Sock, i);
        return r;
    }

    // Slot i exists but holds no usable connection.
    Sockets& Closed(int i)
    {
        Sockets& r = S->connections().Rec(i);
        r.Sock_Index = i;
        r.Sock_State = false;
        S->connections().Remove_Peer_Slot(i);
        S->connections().Max_Sock = std::max(S->connections().Max_Sock, i);
        return r;
    }

    // Bytes as they arrive on the receive path, then one pass of the processor.
    void Feed(int i, const QByteArray& bytes)
    {
        Sockets& r = S->connections().Rec(i);
        r.Byters.append(bytes);
        r.Buffer_Contains_Bytes = !r.Byters.empty();
        r.Process_Descriptors();
    }

    // What the far end of slot i has received: at least n bytes, or what came
    // within the time limit.
    QByteArray Received(int i, int n, int timeout_ms = 3000)
    {
        QTcpSocket* f = far[i].get();
        Wait_Until([&] { return f->bytesAvailable() >= n; }, timeout_ms);
        return f->readAll();
    }
};

} // namespace qv::test
