// Three complete servents on 127.0.0.1, A - B - C, and a hand-driven peer
// "probe" on B that sees B's traffic byte for byte and sends B what a faulty
// or repeating servent would.
#include "support/descriptors.h"
#include "support/servent_fixture.h"

#include "protocol/descriptor.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// A free port that other servents will dial.
int Dialable_Port()
{
    return Free_Port();
}

// A servent listening on a dialable port.
struct Dialable_Servent : Test_Servent {
    explicit Dialable_Servent(int p) : Test_Servent({{QStringLiteral("port"), QString::number(p)}}) { port = p; }
    Dialable_Servent() : Dialable_Servent(Dialable_Port()) {}
};

QByteArray Ping(int ttl, int hops)
{
    return Descriptor(Fn_Ping, ttl, hops, 0);
}

// Reads exactly n bytes from the probe, or what came within the time limit.
QByteArray Read(QTcpSocket& s, int n)
{
    Wait_Until([&] { return s.bytesAvailable() >= n; });
    return s.read(n);
}

} // namespace

TEST(ThreeServents, PingsPongsAndConnectionCounts)
{
    Dialable_Servent A, B, C;
    A.Start();
    B.Start();
    C.Start();
    for (const Test_Servent* t : {&A, &B, &C})
        ASSERT_EQ(t->s->Socks.Local_Port(), t->port);
    A.s->settings.myttl2 = 9; // above B's maxttl2 (5): B relays A's pings with TTL 5
    B.s->settings.maxttl2 = 5;

    // B dials C. B's first ping after the handshake brings C into B's catcher.
    B.s->connections().Add_Connections_Text(C.Address());
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*B.s, C.Address()) && C.s->connections().Incoming_Count == 1; }));
    EXPECT_EQ(B.s->connections().Outgoing_Count, 1);
    ASSERT_TRUE(Wait_Until([&] { return B.s->catcher().Host_List.Item(C.Address()) != nullptr; }));

    // The probe: a peer of B through B's handshake.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(B.port));
    ASSERT_TRUE(Wait_Until([&] { return probe.state() == QAbstractSocket::ConnectedState; }));
    probe.write("GNUTELLA CONNECT/0.4\n\n");
    EXPECT_EQ(Read(probe, 13), QByteArray("GNUTELLA OK\n\n"));
    const QString probe_key = "127.0.0.1:" + QString::number(probe.localPort());
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*B.s, probe_key) != nullptr; }));
    EXPECT_EQ(B.s->connections().Incoming_Count, 1);

    // A dials B and pings it: B answers, relays to C and the probe; C's pong
    // comes back through B.
    A.s->connections().Add_Connections_Text(B.Address());
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*A.s, B.Address()) && B.s->connections().Incoming_Count == 2; }));
    ASSERT_TRUE(Wait_Until([&] { return A.s->Stats.Online_Hosts() == 2; }));
    const Host* hb = A.s->catcher().Host_List.Item(B.Address());
    const Host* hc = A.s->catcher().Host_List.Item(C.Address());
    ASSERT_TRUE(hb && hc);
    EXPECT_EQ(hb->Host_Hops, "0");
    EXPECT_EQ(hb->Host_TTL, "5");
    EXPECT_EQ(hc->Host_Hops, "1"); // C's pong, one hop through B
    EXPECT_EQ(hc->Host_TTL, "4");
    EXPECT_EQ(hc->Host_Socket, hb->Host_Socket);
    EXPECT_EQ(A.s->Stats.Routing_Errors(), 0);
    EXPECT_EQ(B.s->Stats.Routing_Errors(), 0);

    const QByteArray relayed = Read(probe, 23);
    ASSERT_EQ(relayed.size(), 23);
    EXPECT_EQ(uchar(relayed[16]), Fn_Ping);
    EXPECT_EQ(uchar(relayed[17]), 5); // 9 cut to B's maxttl2
    EXPECT_EQ(uchar(relayed[18]), 1);
    EXPECT_EQ(relayed.mid(19), QByteArray(4, '\0'));

    // The probe sends that same ping back to B: a repeat, neither answered nor
    // relayed. A fresh ping behind it is answered by B and relayed to A and C,
    // whose pongs B routes back to the probe; once they are here the repeat
    // was handled too.
    const qint64 c_pings = C.s->Stats.Init_In();
    const qint64 a_pings = A.s->Stats.Init_In();
    const QByteArray fresh = Ping(2, 0);
    probe.write(relayed);
    probe.write(fresh);
    const QByteArray pongs = Read(probe, 3 * 37);
    ASSERT_EQ(pongs.size(), 3 * 37);
    QList<int> ports;
    for (int k = 0; k < 3; ++k) {
        const QByteArray pong = pongs.mid(37 * k, 37);
        const auto* p = reinterpret_cast<const uchar*>(pong.constData());
        EXPECT_EQ(pong.left(16), fresh.left(16));
        EXPECT_EQ(p[16], Fn_Pong);
        EXPECT_EQ(Bytes_To_IP(p + 25), "127.0.0.1");
        EXPECT_EQ(p[18], k == 0 ? 0 : 1); // B's own pong first, then those it routed
        ports.push_back(read_u16_le(p + 23));
    }
    EXPECT_EQ(ports[0], B.port);
    EXPECT_TRUE(ports.contains(A.port) && ports.contains(C.port));
    Pump(100);
    EXPECT_EQ(probe.bytesAvailable(), 0);
    EXPECT_EQ(C.s->Stats.Init_In(), c_pings + 1); // the fresh ping only
    EXPECT_EQ(A.s->Stats.Init_In(), a_pings + 1);

    // An invalid function byte empties B's buffer for the probe; the
    // connection goes on working.
    const int probe_slot =
        B.s->connections().lv_Connections.Sub(B.s->connections().lv_Connections.Find(probe_key), 3).toInt();
    const qint64 dropped = B.s->Stats.Dropped_Count();
    QByteArray bad = Ping(5, 0);
    bad[16] = char(0x02);
    probe.write(bad + QByteArray(7, 'x'));
    ASSERT_TRUE(Wait_Until([&] { return B.s->Stats.Dropped_Count() == dropped + 1; }));
    EXPECT_EQ(B.s->connections().Rec(probe_slot).Num_Buffed(), 0);
    EXPECT_EQ(B.s->connections().Rec(probe_slot).Current, "Invalid Function Clear Buffer");
    const QByteArray after = Ping(1, 0);
    probe.write(after);
    EXPECT_EQ(Read(probe, 37).left(16), after.left(16));

    // Peers close: B's counts follow at once.
    C.s->Form_Unload();
    ASSERT_TRUE(Wait_Until([&] { return B.s->connections().Outgoing_Count == 0; }));
    EXPECT_EQ(B.s->connections().Incoming_Count, 2);
    EXPECT_FALSE(B.s->connections().lv_Connections.Contains(C.Address()));
    probe.close();
    ASSERT_TRUE(Wait_Until([&] { return B.s->connections().Incoming_Count == 1; }));
    EXPECT_FALSE(B.s->connections().lv_Connections.Contains(probe_key));
    A.s->Form_Unload();
    ASSERT_TRUE(Wait_Until([&] { return B.s->connections().Incoming_Count == 0; }));
    EXPECT_EQ(B.s->connections().Outgoing_Count, 0);
    EXPECT_EQ(B.s->connections().lv_Connections.Count(), 0);
}

// The connection dialled at start-up is made before the shared folders are
// scanned, and still its first pong counts the whole share: nothing it sends
// is read before the scan is done.
TEST(StartUp, TheFirstConnectionsPongCountsTheShareScannedAfterTheDial)
{
    QTemporaryDir share;
    ASSERT_TRUE(share.isValid());
    for (int k = 0; k < 3; ++k)
        Write_All(share.filePath(QStringLiteral("song %1.mp3").arg(k)), Pattern_Bytes(4096, k));
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    Test_Servent t({{QStringLiteral("databasepath"), share.path()}});
    t.s->C.txt_New_Connection = QStringLiteral("127.0.0.1:") + QString::number(peer.serverPort());
    t.Start();

    ASSERT_TRUE(Wait_Until([&] { return peer.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> c(peer.nextPendingConnection());
    EXPECT_EQ(Read(*c, 22), QByteArray("GNUTELLA CONNECT/0.4\n\n"));
    c->write("GNUTELLA OK\n\n");
    // The servent's first ping says the handshake is done (bytes that came
    // with the OK line would wait for the next arrival).
    const QByteArray first = Read(*c, 23);
    ASSERT_EQ(first.size(), 23);
    EXPECT_EQ(uchar(first[16]), Fn_Ping);
    const QByteArray ping = Ping(1, 0);
    c->write(ping);
    const QByteArray pong = Read(*c, 37);
    ASSERT_EQ(pong.size(), 37);
    EXPECT_EQ(uchar(pong[16]), Fn_Pong);
    EXPECT_EQ(pong.left(16), ping.left(16));
    const auto* p = reinterpret_cast<const uchar*>(pong.constData()) + 23;
    EXPECT_EQ(read_u32_le(p + 6), 3u);   // files
    EXPECT_EQ(read_u32_le(p + 10), 12u); // kilobytes
}
