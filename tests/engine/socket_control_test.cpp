// The socket control over plain descriptors in one epoll set: names are looked
// up without holding the loop, connection failures keep their classic numbers,
// a graceful close still delivers everything queued, bytes that come while
// their own data event runs follow it in order, and open connections add
// nothing to the dispatcher's own watch list. The same tests run on the
// servent's dispatcher and on Qt's (QV_DISPATCHER=qt).
#include "core/socket_control.h"
#include "support/servent_fixture.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

struct Recorder : SocketControl::Handler {
    SocketControl* control = nullptr;
    int connected = 0, closes = 0, requests = 0;
    std::vector<int> errors;
    QByteArray received;
    int depth = 0, deepest = 0, data_events = 0;
    std::function<void(int)> on_data;
    std::function<void(qintptr)> on_request;
    void Sock_Connection_Request(qintptr handle) override
    {
        ++requests;
        if (on_request)
            on_request(handle);
    }
    void Sock_Connected(int) override { ++connected; }
    void Sock_Data(int i, qint64 count) override
    {
        ++data_events;
        deepest = std::max(deepest, ++depth);
        received += control->Read_Bytes(i, count);
        if (on_data)
            on_data(i);
        --depth;
    }
    void Sock_Error(int, int number, const QString&) override { errors.push_back(number); }
    void Sock_Remote_Close(int) override { ++closes; }
};

struct Control {
    Recorder h;
    SocketControl c{h};
    QTcpServer server;
    Control()
    {
        h.control = &c;
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    }
    // Slot i connected to the server; answers the server's end.
    std::unique_ptr<QTcpSocket> Dial(int i, const QString& host = QStringLiteral("127.0.0.1"), bool resolve = false)
    {
        const int before = h.connected;
        c.Connect(i, host, server.serverPort(), resolve);
        if (!Wait_Until([&] { return h.connected > before && server.hasPendingConnections(); }))
            return nullptr;
        std::unique_ptr<QTcpSocket> far(server.nextPendingConnection());
        far->setParent(nullptr);
        return far;
    }
};

// A control listening on a free port that takes each connection on the
// next slot, and peers that dial it.
struct Listening {
    Recorder h;
    SocketControl c{h};
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    Listening()
    {
        h.control = &c;
        EXPECT_EQ(c.Listen(0), 0);
        h.on_request = [this](qintptr handle) { c.Accept_Handle(h.requests - 1, handle); };
    }
    QTcpSocket& Dial()
    {
        peers.push_back(std::make_unique<QTcpSocket>());
        peers.back()->connectToHost(QHostAddress::LocalHost, quint16(c.Local_Port()));
        return *peers.back();
    }
};

} // namespace

TEST(SocketControl, AHostNameIsLookedUpAndDialled)
{
    Control t;
    auto far = t.Dial(0, QStringLiteral("localhost"), true);
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(t.c.Is_Connected(0));
    EXPECT_EQ(t.c.Peer_Address(0), "127.0.0.1");
    EXPECT_EQ(t.c.Peer_Port(0), t.server.serverPort());
    far->write("hello");
    EXPECT_TRUE(Wait_Until([&] { return t.h.received == "hello"; }));
}

TEST(SocketControl, AFailedConnectEndsWithItsClassicNumber)
{
    struct Case {
        const char* host;
        bool resolve;
        int number;
    };
    const Case cases[] = {
        {"127.0.0.1", false, Sock_Error::Connection_Refused},
        {"localhost", true, Sock_Error::Connection_Refused},
        {"999.1.1.1", false, Sock_Error::Bad_Address},
    };
    const int closed_port = Free_Port();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.host);
        Recorder h;
        SocketControl c(h);
        c.Connect(3, QString::fromLatin1(k.host), closed_port, k.resolve);
        EXPECT_TRUE(c.Is_Open(3) || k.number == Sock_Error::Bad_Address);
        ASSERT_TRUE(Wait_Until([&] { return !h.errors.empty(); }));
        EXPECT_EQ(h.errors, std::vector<int>{k.number});
        EXPECT_FALSE(c.Is_Open(3));
        EXPECT_EQ(h.connected, 0);
        EXPECT_EQ(h.closes, 0);
    }
}

TEST(SocketControl, AGracefulCloseDeliversEverythingQueuedToALateReader)
{
    Control t;
    auto far = t.Dial(0);
    ASSERT_NE(far, nullptr);
    // Fill the system's buffers and the control's queue while the far end does not read.
    QByteArray sent;
    for (int k = 0; k < 10000; ++k) {
        const QByteArray chunk = QByteArray::number(k).rightJustified(8, '0').repeated(512);
        if (t.c.Send_Bytes(0, chunk) < 0)
            break;
        sent += chunk;
    }
    ASSERT_GT(t.c.Bytes_To_Write(0), 0);
    EXPECT_EQ(t.c.Disconnect(0), 0);
    EXPECT_FALSE(t.c.Is_Open(0));
    QByteArray got;
    ASSERT_TRUE(Wait_Until(
        [&] {
            got += far->readAll();
            return far->state() == QAbstractSocket::UnconnectedState;
        },
        20000));
    got += far->readAll();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(t.h.closes, 0); // the slot was given up: no event for it
}

TEST(SocketControl, BytesThatComeWhileTheirOwnDataEventRunsFollowItInOrder)
{
    Control t;
    auto far = t.Dial(0);
    ASSERT_NE(far, nullptr);
    t.h.on_data = [&](int) {
        if (t.h.data_events > 1)
            return;
        // The handler lets events run, as the descriptor processor does
        // between descriptors, while more bytes of its own socket arrive.
        far->write("second");
        far->flush();
        for (int k = 0; k < 50; ++k) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    };
    far->write("first;");
    ASSERT_TRUE(Wait_Until([&] { return t.h.received == "first;second"; }));
    EXPECT_EQ(t.h.deepest, 1);
    EXPECT_EQ(t.h.data_events, 2);
}

TEST(SocketControl, RemoteCloseAfterALargeBurstComesAfterAllOfIt)
{
    Control t;
    auto far = t.Dial(0);
    ASSERT_NE(far, nullptr);
    const QByteArray burst = QByteArray("0123456789abcdef").repeated(256 * 1024); // 4 MB
    far->write(burst);
    far->disconnectFromHost();
    int size_at_close = -1;
    t.h.on_data = nullptr;
    ASSERT_TRUE(Wait_Until(
        [&] {
            if (t.h.closes > 0 && size_at_close < 0)
                size_at_close = int(t.h.received.size());
            return t.h.closes > 0;
        },
        20000));
    EXPECT_EQ(size_at_close, burst.size());
    EXPECT_TRUE(t.h.received == burst);
    EXPECT_EQ(t.h.closes, 1);
    EXPECT_TRUE(t.h.errors.empty());
}

TEST(SocketControl, AHandleThatIsNoConnectionIsNotTaken)
{
    Recorder h;
    SocketControl c(h);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(c.Accept_Handle(2, ends[0]));
    EXPECT_FALSE(c.Is_Open(2));
    EXPECT_FALSE(c.Accept_Handle(2, -1));
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(SocketControl, OpenConnectionsAddNoWatchToTheDispatcher)
{
    Listening t;
    const auto notifiers = [&] { return t.c.findChildren<QSocketNotifier*>().size(); };
    const qsizetype before = notifiers();
    for (int k = 0; k < 50; ++k)
        t.Dial();
    ASSERT_TRUE(Wait_Until([&] { return t.h.requests == 50; }));
    for (int k = 0; k < 50; ++k)
        EXPECT_TRUE(t.c.Is_Connected(k));
    EXPECT_EQ(notifiers(), before);
    // And every one of them is still heard.
    t.peers[37]->write("x");
    ASSERT_TRUE(Wait_Until([&] { return t.h.received == "x"; }));
}

// Out of descriptors, accept() fails and a listener stops taking connections;
// once descriptors are free again it takes the ones that waited, and later ones.
TEST(SocketControl, TheListenerTakesConnectionsAgainAfterRunningOutOfDescriptors)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' checks open a pipe to test whether memory can be read;
    // without a free descriptor they report a fault where there is none.
    GTEST_SKIP() << "the sanitizers need free descriptors of their own";
#endif
    Listening t;
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto dial = [&] { return t.Dial().waitForConnected(5000); }; // queued by the system, not yet accepted
    ASSERT_TRUE(dial());
    // No descriptor above the lowest free one can be opened now.
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit low = saved;
    low.rlim_cur = rlim_t(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    Pump(300); // the accept fails
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(t.h.requests, 0);
    EXPECT_TRUE(Wait_Until([&] { return t.h.requests == 1; })) << "the waiting connection was never taken";
    ASSERT_TRUE(dial());
    EXPECT_TRUE(Wait_Until([&] { return t.h.requests == 2; })) << "a later connection was never taken";
    EXPECT_TRUE(t.c.Is_Connected(0));
    EXPECT_TRUE(t.c.Is_Connected(1));
}
