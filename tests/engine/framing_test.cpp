// The descriptor processor: framing, the check phase, pings and pongs.
#include "loopback_slots.h"

#include <QTimer>
#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

const QByteArray Ip_1234("\x01\x02\x03\x04", 4);

// Slot 0 receives; slot 1 is another peer; slot 2 an upload, which never takes
// descriptors; slot 3 a record whose connection has closed.
class Framing : public Loopback_Slots {
protected:
    void SetUp() override
    {
        Loopback_Slots::SetUp();
        Peer(0);
        Peer(1, Type_Outgoing);
        Peer(2, Type_Upload);
        Closed(3);
    }
};

struct Framing_Case {
    const char* name;
    // Builds the arrivals (each one pass of the processor); may prepare the servent.
    std::function<QList<QByteArray>(Servent&)> arrivals;
    qsizetype left;          // bytes left in the buffer at the end
    QString current;         // Current at the end; empty: not checked
    int received, dropped;   // Packets_Received / Packets_Dropped of slot 0
    int pings_in, pongs_out; // Init_In, Resp_Out
    int pings_relayed;       // Init_Out: pings relayed to slot 1
    int routing_errors;
    QString host, host_files, host_mb; // a host the catcher must hold; empty: none
    // After the first arrival, when there is more than one.
    qsizetype left_after_first = -1;
    QString current_after_first;
};

QList<QByteArray> One(const QByteArray& b)
{
    return {b};
}

QByteArray Ping(int ttl = 5, int hops = 0)
{
    return Descriptor(Fn_Ping, ttl, hops, 0);
}

// A pong answering one of our own pings.
QByteArray Own_Pong(Servent& S, uint32_t files, uint32_t kb)
{
    const QByteArray pong = Descriptor(Fn_Pong, 5, 2, 14, Pong_Payload(6346, Ip_1234, files, kb));
    S.Routes.Add(Id_Text(pong), -5, Fn_Ping, {});
    return pong;
}

const Framing_Case Cases[] = {
    {"a buffer of 22 bytes is left untouched",
     [](Servent&) { return One(Ping().left(22)); },
     22,
     "",
     0,
     0,
     0,
     0,
     0,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a ping with length 5 is dropped with its payload, the ping behind it handled",
     [](Servent&) { return One(Descriptor(Fn_Ping, 5, 0, 5, "12345") + Ping()); },
     0,
     "",
     2,
     1,
     1,
     1,
     1,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a pong in pieces waits, then is handled whole",
     [](Servent& S) {
         const QByteArray pong = Own_Pong(S, 100, 2048);
         return QList<QByteArray>{pong.left(30), pong.mid(30)};
     },
     0, "", 1, 0, 0, 0, 0, 0, "1.2.3.4:6346", "100", "2", 30, "Waiting Init Response"},
    {"Function 0x02 empties the buffer, complete descriptors behind it too",
     [](Servent&) { return One(Descriptor(0x02, 5, 0, 0) + Ping() + Ping()); },
     0,
     "Invalid Function Clear Buffer",
     1,
     1,
     0,
     0,
     0,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a query longer than 257 bytes is dropped whole",
     [](Servent&) { return One(Descriptor(Fn_Query, 5, 0, 258, QByteArray(258, 'q')) + Ping()); },
     0,
     "",
     2,
     1,
     1,
     1,
     1,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a push of the wrong length is dropped",
     [](Servent&) { return One(Descriptor(Fn_Push, 5, 0, 25, QByteArray(25, 'p')) + Ping()); },
     0,
     "",
     2,
     1,
     1,
     1,
     1,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"the second copy of a ping gets neither a pong nor a relay",
     [](Servent&) {
         const QByteArray p = Ping();
         return One(p + p);
     },
     0,
     "",
     2,
     0,
     2,
     1,
     1,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a ping with TTL 1 is answered but not relayed",
     [](Servent&) { return One(Ping(1)); },
     0,
     "",
     1,
     0,
     1,
     1,
     0,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a ping with 21 hops is answered but not relayed",
     [](Servent&) { return One(Ping(5, 21)); },
     0,
     "",
     1,
     0,
     1,
     1,
     0,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a pong to our own ping adds a host with 100 files and 2 MB",
     [](Servent& S) { return One(Own_Pong(S, 100, 2048)); },
     0,
     "",
     1,
     0,
     0,
     0,
     0,
     0,
     "1.2.3.4:6346",
     "100",
     "2",
     -1,
     {}},
    {"1023 kilobytes are recorded as 0 megabytes",
     [](Servent& S) { return One(Own_Pong(S, 7, 1023)); },
     0,
     "",
     1,
     0,
     0,
     0,
     0,
     0,
     "1.2.3.4:6346",
     "7",
     "0",
     -1,
     {}},
    {"a pong is routed back to the slot its ping came from",
     [](Servent& S) {
         const QByteArray pong = Descriptor(Fn_Pong, 5, 0, 14, Pong_Payload(1, Ip_1234, 0, 0));
         S.Routes.Add(Id_Text(pong), 1, Fn_Ping, {});
         return One(pong);
     },
     0,
     "",
     1,
     0,
     0,
     1,
     0,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a pong whose ping came from a closed slot goes nowhere and is no routing error",
     [](Servent& S) {
         const QByteArray pong = Descriptor(Fn_Pong, 5, 0, 14, Pong_Payload(1, Ip_1234, 0, 0));
         S.Routes.Add(Id_Text(pong), 3, Fn_Ping, {});
         return One(pong);
     },
     0,
     "",
     1,
     0,
     0,
     0,
     0,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a pong whose ping came from an upload slot goes nowhere",
     [](Servent& S) {
         const QByteArray pong = Descriptor(Fn_Pong, 5, 0, 14, Pong_Payload(1, Ip_1234, 0, 0));
         S.Routes.Add(Id_Text(pong), 2, Fn_Ping, {});
         return One(pong);
     },
     0,
     "",
     1,
     0,
     0,
     0,
     0,
     0,
     {},
     {},
     {},
     -1,
     {}},
    {"a pong for an unknown ping is a routing error",
     [](Servent&) { return One(Descriptor(Fn_Pong, 5, 0, 14, Pong_Payload(1, Ip_1234, 0, 0))); },
     0,
     "",
     1,
     0,
     0,
     0,
     0,
     1,
     {},
     {},
     {},
     -1,
     {}},
};

} // namespace

TEST_F(Framing, EdgeCasesOfTheFramingLoop)
{
    for (const Framing_Case& c : Cases) {
        SCOPED_TRACE(c.name);
        // A fresh servent for every case; its slots as in SetUp.
        TearDown();
        S = std::make_unique<Servent>(dir.path());
        SetUp();
        Sockets& r = S->connections().Rec(0);
        const QList<QByteArray> arrivals = c.arrivals(*S);
        for (int k = 0; k < arrivals.size(); ++k) {
            Feed(0, arrivals[k]);
            EXPECT_FALSE(r.Buffer_Active);
            if (k == 0 && arrivals.size() > 1) {
                EXPECT_EQ(r.Byters.size(), c.left_after_first);
                EXPECT_EQ(r.Current, c.current_after_first);
            }
        }
        EXPECT_EQ(r.Byters.size(), c.left);
        EXPECT_EQ(r.Buffer_Contains_Bytes, c.left > 0);
        if (!c.current.isEmpty()) {
            EXPECT_EQ(r.Current, c.current);
        }
        EXPECT_EQ(r.Packets_Received, c.received);
        EXPECT_EQ(r.Packets_Dropped, c.dropped);
        EXPECT_EQ(S->Stats.Dropped_Count(), c.dropped);
        EXPECT_EQ(S->Stats.Init_In(), c.pings_in);
        EXPECT_EQ(S->Stats.Resp_Out(), c.pongs_out);
        EXPECT_EQ(S->Stats.Init_Out(), c.pings_relayed);
        EXPECT_EQ(S->Stats.Routing_Errors(), c.routing_errors);
        if (c.host.isEmpty()) {
            EXPECT_EQ(S->Stats.Online_Hosts(), 0);
        } else {
            EXPECT_EQ(S->Stats.Online_Hosts(), 1);
            const Host* h = S->catcher().Host_List.Item(c.host);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->Host_Num_Files, c.host_files);
            EXPECT_EQ(h->Host_Size_Files, c.host_mb);
            EXPECT_EQ(h->Host_Socket, "0");
        }
        // Nothing ever goes to the upload slot.
        EXPECT_EQ(S->connections().Rec(2).Packets_Sent, 0);
    }
}

// Every kind is framed by its length field: a payload longer than the kind's
// layout (a newer peer's ping or pong with extensions) is skipped whole even
// when it arrives after its header, and never read as the next header. Here
// the payload ends with bytes that would pass for a ping.
TEST_F(Framing, PayloadsAreFramedByTheirLengthWhateverTheKind)
{
    const struct {
        const char* name;
        uint8_t function;
        int length;
    } cases[] = {
        {"ping", Fn_Ping, 23},
        {"pong", Fn_Pong, Pong_Length + 23},
        {"push", Fn_Push, Push_Length + 23},
        {"query", Fn_Query, Query_Max_Length + 23},
        {"query hit", Fn_Query_Hit, Query_Hit_Max_Length + 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        S = std::make_unique<Servent>(dir.path());
        SetUp();
        const QByteArray inner = Ping();
        const QByteArray payload = QByteArray(c.length - inner.size(), 'x') + inner;
        const QByteArray long_one = Descriptor(c.function, 5, 0, c.length, payload);
        Feed(0, long_one.left(long_one.size() - inner.size()));
        EXPECT_EQ(S->Stats.Dropped_Count(), 0); // not yet: its payload is not all here
        Feed(0, inner + Ping());
        const Sockets& r = S->connections().Rec(0);
        EXPECT_EQ(r.Byters.size(), 0);
        EXPECT_EQ(S->Stats.Dropped_Count(), 1);
        EXPECT_EQ(r.Packets_Received, 2);
        EXPECT_EQ(S->Stats.Init_In(), 1);
        EXPECT_EQ(S->Stats.Resp_Out(), 1);
    }
}

// A length field beyond what any buffer may hold, or a negative one, leaves
// nothing behind it that can be framed: the connection ends, counted as dropped.
TEST_F(Framing, ALengthBeyondTheFrameLimitEndsTheConnection)
{
    for (const qint64 length : {qint64(-1), Frame_Limit + 1, qint64(0x7FFFFFFF)}) {
        SCOPED_TRACE(length);
        TearDown();
        S = std::make_unique<Servent>(dir.path());
        SetUp();
        Feed(0, Descriptor(Fn_Query, 5, 0, qint32(length)) + Ping());
        const Sockets& r = S->connections().Rec(0);
        EXPECT_FALSE(r.In_Use);
        EXPECT_EQ(r.Byters.size(), 0);
        EXPECT_EQ(S->Stats.Dropped_Count(), 1);
        EXPECT_EQ(S->Stats.Init_In(), 0);
        EXPECT_TRUE(Wait_Until([&] { return far[0]->state() == QAbstractSocket::UnconnectedState; }));
    }
}

TEST_F(Framing, PingIsAnsweredWithOurPongAndRelayedWithTheForwardedHeader)
{
    ASSERT_EQ(S->Socks.Listen(0), 0);
    S->settings.myttl2 = 7;
    S->settings.maxttl2 = 5;
    S->Library.Total_Files_Size = 2560.5 * 1024; // 2560.5 KB: the half goes to the even neighbour
    const QByteArray ping = Descriptor(Fn_Ping, 9, 3, 0);
    Feed(0, ping);

    const QByteArray pong = Received(0, 37);
    ASSERT_EQ(pong.size(), 37);
    EXPECT_EQ(Id_Of(pong), Id_Of(ping));
    const auto* p = reinterpret_cast<const unsigned char*>(pong.constData());
    EXPECT_EQ(p[16], Fn_Pong);
    EXPECT_EQ(p[17], 7); // our own TTL, whatever the ping's
    EXPECT_EQ(p[18], 0);
    EXPECT_EQ(read_u32_le(p + 19), 14u);
    EXPECT_EQ(read_u16_le(p + 23), S->Socks.Local_Port());
    EXPECT_EQ(Bytes_To_IP(p + 25), "127.0.0.1");
    EXPECT_EQ(read_u32_le(p + 29), 0u);
    EXPECT_EQ(read_u32_le(p + 33), 2560u);

    const QByteArray relayed = Received(1, 23);
    ASSERT_EQ(relayed.size(), 23);
    EXPECT_EQ(Id_Of(relayed), Id_Of(ping));
    EXPECT_EQ(uchar(relayed[17]), 5); // cut to maxttl2
    EXPECT_EQ(uchar(relayed[18]), 4);
    EXPECT_EQ(relayed.mid(19), ping.mid(19));

    EXPECT_EQ(S->connections().Rec(0).Last(), "Init Query" + Id_Text(ping));
    EXPECT_EQ(S->connections().Rec(0).Packets_Sent, 1);
    EXPECT_EQ(S->connections().Rec(1).Packets_Sent, 1);
    EXPECT_EQ(S->Stats.Bytes_Out(), 37 + 23);
    EXPECT_EQ(S->Stats.Msg_Count(), 3); // one received, two sent
    EXPECT_EQ(S->Routes.Message_Exist(Id_Text(ping), Fn_Ping), 0);
}

TEST_F(Framing, PongRoutedBackKeepsItsPayloadAndAdvancesTheHeader)
{
    const QByteArray pong = Descriptor(Fn_Pong, 3, 1, 14, Pong_Payload(6346, Ip_1234, 12, 4096));
    S->Routes.Add(Id_Text(pong), 1, Fn_Ping, {});
    Feed(0, pong);
    const QByteArray out = Received(1, 37);
    ASSERT_EQ(out.size(), 37);
    EXPECT_EQ(out.left(17), pong.left(17));
    EXPECT_EQ(uchar(out[17]), 2);
    EXPECT_EQ(uchar(out[18]), 2);
    EXPECT_EQ(out.mid(19), pong.mid(19));
    EXPECT_EQ(S->Stats.Resp_In(), 1);
    EXPECT_EQ(S->Stats.Resp_Out(), 1);
}

TEST_F(Framing, AConnectionClosedDuringTheDrainEndsThePass)
{
    QByteArray pings;
    for (int k = 0; k < 200; ++k)
        pings += Ping();
    Sockets& r = S->connections().Rec(0);
    // Runs inside the first drain between two descriptors, as a remote close would.
    QTimer::singleShot(0, S.get(), [&] { r.Kill_Me(); });
    Feed(0, pings);
    EXPECT_FALSE(r.Buffer_Active);
    EXPECT_TRUE(r.Byters.empty());
    EXPECT_LT(S->Stats.Init_In(), 200);
}

TEST_F(Framing, BytesArrivingForThisConnectionDuringThePassAreHandledInIt)
{
    // The pass is started by the connection's own data event, as in a running
    // servent; more pings arrive while it drains events.
    Sockets& r = S->connections().Rec(0);
    QByteArray first, second;
    for (int k = 0; k < 50; ++k) {
        first += Ping(1);
        second += Ping(1);
    }
    bool sent_more = false;
    QTimer::singleShot(0, S.get(), [&] {
        far[0]->write(second);
        far[0]->flush();
        sent_more = true;
    });
    far[0]->write(first);
    far[0]->flush();
    ASSERT_TRUE(Wait_Until([&] { return S->Stats.Init_In() == 100; }));
    EXPECT_TRUE(sent_more);
    EXPECT_FALSE(r.Buffer_Active);
    EXPECT_TRUE(r.Byters.empty());
    EXPECT_EQ(S->Stats.Resp_Out(), 100);
}
