// Where a leaf's hosts come from and how often they are dialled: the packed
// hosts of an ultrapeer's pongs go into the catcher marked 0.6, a host so
// marked gets no 0.4 hello, no host is dialled by the servent's own choice
// more than twice a minute, and the row of a refused connection is shown for
// a while and then removed.
#include "ultrapeer06.h"

#include "protocol/ggep.h"
#include "protocol/wire_message.h"

using namespace qv;
using namespace qv::test;

namespace {

QByteArray Packed(const QList<std::pair<QByteArray, uint16_t>>& hosts)
{
    QByteArray out;
    for (const auto& [address, port] : hosts) {
        for (const QByteArray& part : address.split('.'))
            out.append(char(part.toInt()));
        out.append(char(port & 0xFF));
        out.append(char(port >> 8));
    }
    return out;
}

// A pong of the ultrapeer's own kind (14 bytes of its captured pong) with a
// GGEP block holding the given packed hosts.
QByteArray Pong_With_Hosts(const QByteArray& ipp, const QByteArray& guid)
{
    return Wire_Message(Fn_Pong, 1, captured::Pong_Payload.left(Pong_Length) + *Build_Ggep({{"IPP", ipp}}), guid);
}

} // namespace

TEST(DialRate, AHostIsDialledAtMostTwiceAMinute)
{
    struct Step {
        const char* host;
        qint64 at;
        bool allowed; // before this dial is noted
    };
    const Step steps[] = {
        {"1.2.3.4:6346", 0, true},      {"1.2.3.4:6346", 10, true},    {"1.2.3.4:6346", 20, false},
        {"5.6.7.8:6346", 30, true},                                    // another host has its own count
        {"1.2.3.4:6346", 59999, false}, {"1.2.3.4:6346", 60000, true}, // the first dial left the minute
        {"1.2.3.4:6346", 60009, false}, {"1.2.3.4:6346", 60010, true}, {"1.2.3.4:6346", 119999, false},
    };
    Dial_Rate rate;
    for (const Step& s : steps) {
        EXPECT_EQ(rate.Allowed(s.host, s.at), s.allowed) << s.host << " at " << s.at;
        if (s.allowed)
            rate.Note(s.host, s.at);
    }
    // Hosts whose dials are all past the minute are forgotten once many are held.
    for (int n = 0; n < 1000; ++n)
        rate.Note(QStringLiteral("9.9.%1.%2:6346").arg(n / 250).arg(n % 250), 200000 + 60000 * n);
    EXPECT_LT(rate.Tracked(), 300);
}

TEST(Leaf06Hosts, PongPackedHostsAreCaughtValidatedBoundedAndMarked06)
{
    Test_Servent t(Leaf_Settings());
    t.Start();
    Raw_Ultrapeer up;
    Link_Up(t, up);
    Servent& S = *t.s;
    const std::optional<Message06> our_ping = up.Next(Fn_Ping);
    ASSERT_TRUE(our_ping);
    // Our ping asks for packed hosts: a GGEP "SCP" of one byte, a leaf's,
    // on this ping and on every later one of ours.
    const Ggep_Reading scp = Read_Ggep(our_ping->payload);
    ASSERT_TRUE(scp.Ok) << scp.Reason.toStdString();
    EXPECT_EQ(scp.Consumed, our_ping->payload.size());
    EXPECT_EQ(scp.Extensions, (QList<Ggep_Extension>{{"SCP", QByteArray(1, '\0')}}));
    S.originating().Do_Init();
    const std::optional<Message06> later_ping = up.Next(Fn_Ping);
    ASSERT_TRUE(later_ping);
    EXPECT_EQ(later_ping->payload, our_ping->payload);
    EXPECT_NE(later_ping->guid, our_ping->guid);

    // Only dialable public hosts are taken.
    const QByteArray mixed = Packed({{"1.2.3.4", 6346},
                                     {"1.2.3.5", 0},
                                     {"0.0.0.0", 6346},
                                     {"255.255.255.255", 6346},
                                     {"224.0.0.1", 6346},
                                     {"239.1.2.3", 6346},
                                     {"10.0.0.1", 6346},
                                     {"127.0.0.1", 6346},
                                     {"5.6.7.8", 6347}});
    up.Send(Pong_With_Hosts(mixed, our_ping->guid));
    ASSERT_TRUE(Wait_Until([&] { return S.catcher().lv_Host_Catcher.Count() == 2; }));
    EXPECT_EQ(Catcher_Rows(S), QStringList({"1.2.3.4:6346", "5.6.7.8:6347"}));
    EXPECT_TRUE(S.catcher().Hosts06.contains("1.2.3.4:6346"));
    EXPECT_TRUE(S.catcher().Hosts06.contains("5.6.7.8:6347"));
    // Hosts without figures of their own are not counted in the network totals.
    EXPECT_EQ(S.Stats.Online_Hosts(), 1); // the pong's own host

    // A list that is not whole six-byte entries is passed over; the link stays.
    up.Send(Pong_With_Hosts(mixed.left(7), New_Message_Guid()));
    // At most Packed_Hosts_Max of one pong, and never past the catcher's bound.
    QList<std::pair<QByteArray, uint16_t>> many;
    for (int n = 0; n < 80; ++n)
        many.push_back({QByteArray("20.0.0.") + QByteArray::number(n + 1), 6346});
    up.Send(Pong_With_Hosts(Packed(many), New_Message_Guid()));
    ASSERT_TRUE(Wait_Until([&] { return S.catcher().lv_Host_Catcher.Count() == 2 + Host_Catcher::Packed_Hosts_Max; }));
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Text(S.catcher().lv_Host_Catcher.Count()), "20.0.0.50:6346");
    S.settings.host_count = 60;
    up.Send(Pong_With_Hosts(Packed(many.mid(50)), New_Message_Guid()));
    ASSERT_TRUE(Wait_Until([&] { return S.catcher().lv_Host_Catcher.Count() == 60; }));
    Pump(200);
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Count(), 60);
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Text(60), "20.0.0.58:6346");
    EXPECT_NE(Peer_Up(S, up.key), nullptr);
    EXPECT_EQ(S.Stats.Dropped_Count(), 0);
}

// The catcher's last column: "0.6" for a host a 0.6 source named or a pong
// of a 0.6 link brought, "0.4" for one a 0.4 link's pong brought or that
// answered our 0.6 hello as only a 0.4 servent does; a row whose host then
// answers shows how it answered.
TEST(Leaf06Hosts, TheCatcherShowsTheProtocolAHostWasLearntAsOrLastAnsweredWith)
{
    Test_Servent t(Leaf_Settings());
    t.Start();
    Servent& S = *t.s;
    ListTable& catcher = S.catcher().lv_Host_Catcher;
    const auto protocol = [&](const QString& key) { return catcher.Sub(key, Col_Host_Protocol); };

    // A row the state file brought back, whose host then links with us the 0.6 way.
    Raw_Ultrapeer up;
    Listen_Dialable(up.server);
    up.key = QStringLiteral("127.0.0.1:") + QString::number(up.server.serverPort());
    catcher.Add_End(up.key, up.key);
    EXPECT_EQ(protocol(up.key), "");
    S.connections().Add_Connections_Text(up.key);
    up.Accept_Again();
    ASSERT_TRUE(up.Read_Block());
    up.Send(captured::Ultrapeer_Ok);
    ASSERT_TRUE(up.Read_Block());
    up.compressed = true;
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(S, up.key) != nullptr; }));
    EXPECT_EQ(protocol(up.key), "0.6");

    // Pongs of the 0.6 link: the pong's own host, its packed hosts; a host
    // known to answer the 0.4 way stays 0.4 whoever names it.
    const std::optional<Message06> our_ping = up.Next(Fn_Ping);
    ASSERT_TRUE(our_ping);
    const auto own_host_pong = [&](const QByteArray& address_hex) {
        QByteArray payload = QByteArray::fromHex("aa18") + QByteArray::fromHex(address_hex) + QByteArray(8, '\0');
        up.Send(Wire_Message(Fn_Pong, 1, payload, our_ping->guid));
    };
    S.catcher().Dial_04_Hosts.insert(QStringLiteral("24.0.0.4:6314"));
    own_host_pong("18000002");
    own_host_pong("18000004");
    up.Send(Pong_With_Hosts(Packed({{"24.0.0.3", 6346}}), New_Message_Guid()));
    ASSERT_TRUE(Wait_Until([&] { return catcher.Count() == 4; })) << Catcher_Rows(S).join(' ').toStdString();
    EXPECT_EQ(protocol("24.0.0.2:6314"), "0.6");
    EXPECT_EQ(protocol("24.0.0.3:6346"), "0.6");
    EXPECT_EQ(protocol("24.0.0.4:6314"), "0.4");

    // A pong of a 0.4 link (its slot holds no 0.6 link).
    Host h;
    h.Host_Address = QStringLiteral("24.0.0.5:6346");
    h.Host_Socket = QStringLiteral("99");
    S.catcher().Add_Host_To_Catcher(h);
    EXPECT_EQ(protocol(h.Host_Address), "0.4");

    // A row learnt as 0.6 whose host answers our 0.6 hello the 0.4 way.
    Raw_Ultrapeer old;
    Listen_Dialable(old.server);
    old.key = QStringLiteral("127.0.0.1:") + QString::number(old.server.serverPort());
    catcher.Add_End(old.key, old.key);
    catcher.Set_Sub(old.key, Col_Host_Protocol, QStringLiteral("0.6"));
    S.connections().Add_Connections_Text(old.key);
    old.Accept_Again();
    ASSERT_TRUE(old.Read_Block());
    old.Send(OK_Line);
    ASSERT_TRUE(Wait_Until([&] { return protocol(old.key) == "0.4"; }));
}

TEST(Leaf06Hosts, AHostA06SourceNamedGetsNoSecondHello)
{
    Test_Servent t(Leaf_Settings());
    t.Start();
    Raw_Ultrapeer up;
    Listen_Dialable(up.server);
    up.key = QStringLiteral("127.0.0.1:") + QString::number(up.server.serverPort());
    t.s->catcher().Hosts06.insert(up.key);
    t.s->connections().Add_Connections_Text(up.key);
    up.Accept_Again();
    const std::optional<Handshake_Block> hello = up.Read_Block();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->Start_Line, "GNUTELLA CONNECT/0.6");
    up.far->close();
    ASSERT_TRUE(
        Wait_Until([&] { return t.s->connections().lv_Connections.Sub(up.key, 2) == "Closed at the 0.6 hello"; }));
    Pump(300);
    EXPECT_FALSE(up.server.hasPendingConnections());
    EXPECT_EQ(t.s->connections().Outgoing_Count, 0);
    EXPECT_FALSE(t.s->catcher().Hosts06.contains(up.key)); // the mark went with the dial
}

// The fall-back 0.4 dial is the servent's own: a host closing at every
// hello gets its third dial of the minute only when the user asks, and no
// fourth; a minute later it is dialled twice again. The ended row stays
// readable for Ended_Row_Ms, and a new dial of its host replaces it.
TEST(Leaf06Hosts, OwnDialsArePacedAndEndedRowsAreCleared)
{
    Test_Servent t(Leaf_Settings());
    t.Start();
    Set_Clock clock{1000000};
    Servent& S = *t.s;
    S.Set_Clock(&clock);
    Raw_Ultrapeer up;
    Listen_Dialable(up.server);
    up.key = QStringLiteral("127.0.0.1:") + QString::number(up.server.serverPort());

    // Dialled by the user: the 0.6 hello, closed; the 0.4 hello at once, closed.
    auto closes_at_06_then_04 = [&] {
        S.connections().Add_Connections_Text(up.key);
        up.Accept_Again();
        ASSERT_TRUE(up.Read_Block());
        up.far->close();
        up.Accept_Again();
        EXPECT_EQ(Read_Exactly(*up.far, Connect_Line.size()), Connect_Line);
        up.far->close();
        ASSERT_TRUE(Wait_Until([&] { return S.connections().lv_Connections.Find(up.key) == 0; }));
    };
    closes_at_06_then_04();

    // The user dials once more: the 0.6 hello, closed, and no 0.4 dial follows.
    clock.now += 1000;
    S.connections().Add_Connections_Text(up.key);
    up.Accept_Again();
    ASSERT_TRUE(up.Read_Block());
    up.far->close();
    ASSERT_TRUE(Wait_Until([&] { return S.connections().lv_Connections.Sub(up.key, 2) == "Closed at the 0.6 hello"; }));
    Pump(300);
    EXPECT_FALSE(up.server.hasPendingConnections());
    EXPECT_EQ(S.connections().Outgoing_Count, 0);

    // The ended row stays, with no slot, until its time is up.
    EXPECT_EQ(S.connections().lv_Connections.Sub(up.key, 3), "");
    clock.now += Ended_Rows::Ended_Row_Ms - 1;
    S.tmr_Update_Timer();
    EXPECT_NE(S.connections().lv_Connections.Find(up.key), 0);
    clock.now += 1;
    S.tmr_Update_Timer();
    EXPECT_EQ(S.connections().lv_Connections.Find(up.key), 0);

    // It was remembered as a 0.4 servent: the next hello is the 0.4 one, and
    // closing at it makes the host unknown again.
    S.connections().Add_Connections_Text(up.key);
    up.Accept_Again();
    EXPECT_EQ(Read_Exactly(*up.far, Connect_Line.size()), Connect_Line);
    up.far->close();
    ASSERT_TRUE(Wait_Until([&] { return S.connections().lv_Connections.Find(up.key) == 0; }));

    // A minute after those dials, the host has its two again.
    clock.now += Dial_Rate::Window_Ms;
    closes_at_06_then_04();
}

TEST(Leaf06Hosts, ANewDialReplacesTheEndedRowAtOnce)
{
    Test_Servent t(Leaf_Settings());
    t.Start();
    Raw_Ultrapeer up;
    up.Dialled_By(*t.s);
    ASSERT_TRUE(up.Read_Block());
    up.Send(captured::Refused_Uncompressed);
    ASSERT_TRUE(Wait_Closed(*up.far));
    EXPECT_EQ(t.s->connections().lv_Connections.Sub(up.key, 2), "Refused: 403 Compressed connection preferred");
    EXPECT_EQ(t.s->connections().lv_Connections.Count(), 1);

    t.s->connections().Add_Connections_Text(up.key);
    up.Accept_Again();
    ASSERT_TRUE(up.Read_Block());
    EXPECT_EQ(t.s->connections().lv_Connections.Count(), 1);
    EXPECT_EQ(t.s->connections().lv_Connections.Sub(up.key, 2), "Connecting");
    EXPECT_EQ(t.s->connections().Outgoing_Count, 1);
}
