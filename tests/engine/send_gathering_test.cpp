// The socket control gathers the small sends made while an event handler runs
// and hands them on together. What a peer receives must not change: the same
// bytes in the same order, text lines and closes after what was sent before
// them, and nothing held back past the handler, the size bound or the time bound.
#include "core/socket_control.h"
#include "support/servent_fixture.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

struct Handler : SocketControl::Handler {
    SocketControl* control = nullptr;
    int connected = 0;
    std::function<void(int)> on_data;
    void Sock_Connection_Request(qintptr) override {}
    void Sock_Connected(int) override { ++connected; }
    void Sock_Data(int i, qint64 count) override
    {
        control->Read_Bytes(i, count);
        if (on_data)
            on_data(i);
    }
    void Sock_Error(int, int, const QString&) override {}
    void Sock_Remote_Close(int) override {}
};

// Slot 0 is where data events come from; slot 1 is where the handler sends.
struct Two_Slots {
    Handler h;
    SocketControl c{h};
    QTcpServer server;
    std::unique_ptr<QTcpSocket> trigger; // the far end of slot 0
    std::unique_ptr<QTcpSocket> far;     // the far end of slot 1
    Two_Slots()
    {
        h.control = &c;
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        for (int i = 0; i < 2; ++i) {
            c.Connect(i, QStringLiteral("127.0.0.1"), server.serverPort(), false);
            EXPECT_TRUE(Wait_Until([&] { return h.connected == i + 1 && server.hasPendingConnections(); }));
            QTcpSocket* s = server.nextPendingConnection();
            s->setParent(nullptr);
            (i == 0 ? trigger : far).reset(s);
        }
    }
    // Runs one data event on slot 0 with handler as its body.
    void Data_Event(const std::function<void()>& handler)
    {
        bool ran = false;
        h.on_data = [&](int) {
            handler();
            ran = true;
        };
        trigger->write("go");
        trigger->flush();
        EXPECT_TRUE(Wait_Until([&] { return ran; }));
        h.on_data = nullptr;
    }
    QByteArray Far_Bytes(qint64 n)
    {
        Wait_Until([&] { return far->bytesAvailable() >= n; });
        return far->readAll();
    }
};

QByteArray Piece(int k)
{
    return QByteArray::number(k).rightJustified(6, '0') + ';';
}

} // namespace

TEST(SendGathering, SmallSendsInAHandlerArriveWholeAndInOrderAfterIt)
{
    Two_Slots t;
    QByteArray expected;
    qint64 waiting_inside = 0;
    t.Data_Event([&] {
        for (int k = 0; k < 500; ++k) {
            const QByteArray p = Piece(k);
            ASSERT_EQ(t.c.Send_Bytes(1, p), p.size());
            expected += p;
        }
        // A line of text after them goes out after them.
        ASSERT_TRUE(t.c.Send_Text(1, "LINE\n"));
        expected += "LINE\n";
        ASSERT_EQ(t.c.Send_Bytes(1, Piece(500)), 7);
        expected += Piece(500);
        waiting_inside = t.c.Bytes_To_Write(1);
    });
    EXPECT_GT(waiting_inside, 0); // the gathered bytes count as waiting to be sent
    EXPECT_EQ(t.Far_Bytes(expected.size()), expected);
    EXPECT_TRUE(Wait_Until([&] { return t.c.Bytes_To_Write(1) == 0; }));
}

TEST(SendGathering, ACloseInTheHandlerComesAfterTheGatheredBytes)
{
    Two_Slots t;
    QByteArray expected;
    t.Data_Event([&] {
        for (int k = 0; k < 50; ++k) {
            t.c.Send_Bytes(1, Piece(k));
            expected += Piece(k);
        }
        t.c.Disconnect(1);
    });
    EXPECT_TRUE(Wait_Until([&] { return t.far->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(t.far->readAll(), expected);
}

TEST(SendGathering, ALongHandlerHandsOnWhatWaitedPastTheTimeBound)
{
    Two_Slots t;
    qint64 seen_during_handler = 0;
    t.Data_Event([&] {
        t.c.Send_Bytes(1, Piece(1));
        // The handler keeps running, letting events run as the processor does
        // between descriptors; the far end must get the bytes meanwhile.
        for (int k = 0; k < 200 && seen_during_handler == 0; ++k) {
            t.c.Flush_If_Due();
            QCoreApplication::processEvents();
            QThread::msleep(1);
            seen_during_handler = t.far->bytesAvailable();
        }
    });
    EXPECT_EQ(seen_during_handler, 7);
}

TEST(SendGathering, ABatchReachingTheSizeBoundGoesAtOnce)
{
    Two_Slots t;
    qint64 seen_during_handler = 0;
    t.Data_Event([&] {
        const QByteArray p(1000, 'z');
        for (qsizetype sent = 0; sent < SocketControl::Gather_Limit; sent += p.size())
            t.c.Send_Bytes(1, p);
        for (int k = 0; k < 200 && seen_during_handler == 0; ++k) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
            seen_during_handler = t.far->bytesAvailable();
        }
    });
    EXPECT_GE(seen_during_handler, SocketControl::Gather_Limit);
}

TEST(SendGathering, TheSendQueueLimitHoldsForGatheredSends)
{
    Two_Slots t; // the far end never reads
    qint64 taken = 0;
    bool refused = false;
    t.Data_Event([&] {
        const QByteArray p(1000, 'x');
        // The system's buffers take some megabytes first; then the socket's
        // queue and the batch fill up to the limit and sends are refused.
        for (int k = 0; k < 100000 && !refused; ++k) {
            const qint64 answer = t.c.Send_Bytes(1, p);
            refused = answer < 0;
            taken += std::max<qint64>(answer, 0);
        }
        EXPECT_FALSE(t.c.Is_Writable(1));
        EXPECT_GE(t.c.Bytes_To_Write(1), SocketControl::Send_Queue_Limit - p.size());
    });
    EXPECT_TRUE(refused);
    EXPECT_GE(taken, SocketControl::Send_Queue_Limit);
}
