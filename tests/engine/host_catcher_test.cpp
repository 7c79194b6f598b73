// The host catcher: the address test, the totals and the rows, and keeping the
// outgoing connections up from it.
#include "peer_support.h"

#include <set>

using namespace qv;
using namespace qv::test;

namespace {

Host Make_Host(const QString& address, const QString& files = "100", const QString& size = "2")
{
    Host h;
    h.Host_Address = address;
    h.Host_Num_Files = files;
    h.Host_Size_Files = size;
    h.Host_Hops = "1";
    h.Host_TTL = "4";
    h.Host_Socket = "0";
    return h;
}

void Fill_Catcher(Servent& S, const QStringList& rows)
{
    for (const QString& r : rows)
        S.catcher().lv_Host_Catcher.Add_End(r, r);
}

} // namespace

TEST(IsValidIP, QuirksIncluded)
{
    struct Case {
        const char* address;
        bool refuse, valid;
    };
    const Case cases[] = {
        {"1.2.3.4", false, true},         {"1.2.3.256", false, false},
        {"1.2.3", false, false},          {"1.2.3.4.5", false, false},
        {"1.2.3.x", false, true}, // a part that is no number ends the test
        {"1.2.3.", false, true},          {"1.2.3.4:6346", false, true},
        {"1.2.300.4:6346", false, false}, {"1.2.-1.4", false, false},
        {"1.2.3.99999", false, true}, // not a 16-bit number: passes
        {"10.0.0.1", false, true},        {"10.0.0.1", true, false},
        {"0.1.2.3", true, false},         {"64.1.2.3", true, false},
        {"127.0.0.1:6346", true, false},  {"172.16.0.1", true, false},
        {"172.31.255.255", true, false},  {"172.15.0.1", true, true},
        {"172.32.0.1", true, true},       {"192.168.0.1:6346", true, false},
        {"192.169.0.1", true, true},      {"192.0168.0.1", true, true}, // the second part is compared as text
        {"224.0.0.1", true, true},        {"225.0.0.1", true, false},
        {"255.1.1.1", true, false},       {"24.1.2.3:6346", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Is_Valid_IP(QString::fromLatin1(c.address), c.refuse), c.valid)
            << c.address << (c.refuse ? " refusing" : "");
}

TEST(HostCatcher, PrivateAndReservedHostsAreCountedButNotListed)
{
    struct Case {
        const char* address;
        bool listed;
    };
    const Case cases[] = {
        {"10.1.2.3:6346", false},    {"172.16.0.1:6346", false}, {"172.31.255.255:6346", false},
        {"192.168.4.5:6346", false}, {"127.0.0.1:6346", false},  {"230.1.1.1:6346", false},
        {"172.15.1.1:6346", true},   {"192.169.1.1:6346", true}, {"24.1.2.3:6346", true},
    };
    QTemporaryDir dir;
    Servent S(dir.path());
    int hosts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        S.catcher().Add_Host_To_Catcher(Make_Host(QString::fromLatin1(c.address)));
        EXPECT_EQ(S.Stats.Online_Hosts(), ++hosts);
        EXPECT_EQ(S.catcher().lv_Host_Catcher.Contains(QString::fromLatin1(c.address)), c.listed);
    }
    EXPECT_EQ(S.Stats.Online_Files(), 100 * hosts);
    EXPECT_EQ(S.Stats.Online_Size(), 2 * hosts);
}

TEST(HostCatcher, TotalsCountAnAddressOnceAndAFullCatcherStillRefreshesItsRows)
{
    QTemporaryDir dir;
    Servent S(dir.path());
    S.settings.host_count = 2;
    S.catcher().Add_Host_To_Catcher(Make_Host("24.0.0.1:6346", "10", "1"));
    S.catcher().Add_Host_To_Catcher(Make_Host("24.0.0.2:6346", "20", "2"));
    S.catcher().Add_Host_To_Catcher(Make_Host("24.0.0.3:6346", "30", "3"));
    EXPECT_EQ(Catcher_Rows(S), QStringList({"24.0.0.1:6346", "24.0.0.2:6346"}));
    EXPECT_EQ(S.Stats.Online_Hosts(), 3);
    EXPECT_EQ(S.Stats.Online_Files(), 60);
    EXPECT_EQ(S.Stats.Online_Size(), 6);

    // A second pong from a known address: totals unchanged, row and entry refreshed.
    S.catcher().Add_Host_To_Catcher(Make_Host("24.0.0.1:6346", "999", "9"));
    EXPECT_EQ(S.Stats.Online_Hosts(), 3);
    EXPECT_EQ(S.Stats.Online_Files(), 60);
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Sub("24.0.0.1:6346", 1), "  999");
    EXPECT_EQ(S.catcher().Host_List.Item("24.0.0.1:6346")->Host_Num_Files, "999");
    EXPECT_EQ(S.catcher().Host_List.Count(), 3);

    // Room again: a host heard of before comes back as a row.
    S.catcher().lv_Host_Catcher.Remove("24.0.0.2:6346");
    S.catcher().Add_Host_To_Catcher(Make_Host("24.0.0.3:6346", "30", "3"));
    EXPECT_EQ(Catcher_Rows(S), QStringList({"24.0.0.1:6346", "24.0.0.3:6346"}));
    EXPECT_EQ(S.Stats.Online_Hosts(), 3);

    // Values that are no numbers add nothing to the totals.
    S.catcher().Add_Host_To_Catcher(Make_Host("24.0.0.4:6346", "many", "?"));
    EXPECT_EQ(S.Stats.Online_Hosts(), 4);
    EXPECT_EQ(S.Stats.Online_Files(), 60);
    EXPECT_EQ(S.Stats.Online_Size(), 6);
}

TEST(HostCatcher, NumbersAreRightAlignedByPaddingLongerOnesUnpadded)
{
    QTemporaryDir dir;
    Servent S(dir.path());
    Host h = Make_Host("24.0.0.1:6346", "123456", "7");
    h.Host_Hops = "2";
    h.Host_TTL = "1234";
    h.Host_Socket = "12";
    S.catcher().Add_Host_To_Catcher(h);
    const int p = S.catcher().lv_Host_Catcher.Find(h.Host_Address);
    ASSERT_EQ(p, 1);
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Sub(p, 1), "123456");
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Sub(p, 2), "       7");
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Sub(p, 3), "  2");
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Sub(p, 4), "1234");
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Sub(p, 5), " 12");
}

// ---- Keeping connections up ----
// Catcher rows in these tests are never dialled outside this machine: they are
// refused ranges, carry a port that is refused before dialling, or name
// localhost.

TEST(Flood, SortedCatcherIsConsumedFromTheTopSkippingRefusedRanges)
{
    QTemporaryDir dir;
    Servent S(dir.path());
    S.settings.keepupnet = 5;
    S.C.chk_Sort = true;
    Fill_Catcher(S, {"10.0.0.1:6346", "172.20.0.1:6346", "192.168.1.1:6346", "230.1.1.1:6346", "127.0.0.1:6346",
                     "0.1.1.1:6346", "64.1.1.1:6346", "24.1.1.1:0", "2.2.2.2:0"});
    // The refused rows go without an attempt; 24.1.1.1 is tried, its port
    // refused, and that ends the round.
    S.connections().Flood_From_Catcher();
    EXPECT_EQ(Catcher_Rows(S), QStringList({"2.2.2.2:0"}));
    EXPECT_EQ(S.connections().lv_Connections.Count(), 0);
    EXPECT_EQ(S.connections().Outgoing_Count, 0);
    S.connections().Flood_From_Catcher();
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Count(), 0);

    // Nothing is taken once enough connections are up, or while shutting down.
    Fill_Catcher(S, {"24.1.1.1:0"});
    S.settings.keepupnet = 0;
    S.connections().Flood_From_Catcher();
    S.settings.keepupnet = 5;
    S.Shutting_Down = true;
    S.connections().Flood_From_Catcher();
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Count(), 1);
}

TEST(Flood, UnsortedCatcherIsConsumedAtRandom)
{
    QTemporaryDir dir;
    Servent S(dir.path());
    S.settings.keepupnet = 1;
    const QStringList rows = {"24.0.0.1:0", "24.0.0.2:0", "24.0.0.3:0", "24.0.0.4:0"};
    std::set<QString> first_taken;
    for (int run = 0; run < 100; ++run) {
        S.catcher().lv_Host_Catcher.Clear();
        Fill_Catcher(S, rows);
        S.connections().Flood_From_Catcher();
        ASSERT_EQ(S.catcher().lv_Host_Catcher.Count(), 3);
        for (const QString& r : rows)
            if (!S.catcher().lv_Host_Catcher.Contains(r))
                first_taken.insert(r);
    }
    EXPECT_EQ(first_taken.size(), 4u);
}

TEST(Flood, ConnectionAlreadyInTheTableTriesTheNextHost)
{
    Test_Servent t;
    t.Start();
    Servent& S = *t.s;
    QTcpServer server;
    Listen_Dialable(server);
    const QString host = "127.0.0.1:" + QString::number(server.serverPort());
    S.settings.keepupnet = 2;
    S.C.chk_Sort = true;
    Fill_Catcher(S, {"24.1.1.1:0", "24.2.2.2:0", "24.3.3.3:0"});

    S.connections().Add_Connections_Text(host);
    EXPECT_EQ(S.connections().lv_Connections.Count(), 1);
    EXPECT_EQ(S.connections().Outgoing_Count, 1);
    EXPECT_EQ(Catcher_Rows(S), QStringList({"24.2.2.2:0", "24.3.3.3:0"}));

    S.connections().Add_Connections_Text(host);
    EXPECT_EQ(S.connections().lv_Connections.Count(), 1);
    EXPECT_EQ(S.connections().Outgoing_Count, 1);
    EXPECT_EQ(Catcher_Rows(S), QStringList({"24.3.3.3:0"}));
}

TEST(Flood, RaisingKeepUpOpensMoreAtOnceLoweringClosesNone)
{
    Test_Servent t;
    t.Start();
    Servent& S = *t.s;
    QTcpServer s1, s2;
    Listen_Dialable(s1);
    Listen_Dialable(s2);
    S.connection_controls().Set_txt_KeepConUp("0");
    Fill_Catcher(S, {"localhost:" + QString::number(s1.serverPort()), "localhost:" + QString::number(s2.serverPort())});

    S.connection_controls().Set_txt_KeepConUp("2");
    EXPECT_EQ(S.connections().lv_Connections.Count(), 2);
    EXPECT_EQ(S.connections().Outgoing_Count, 2);
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Count(), 0);
    EXPECT_TRUE(Wait_Until([&] { return s1.hasPendingConnections() && s2.hasPendingConnections(); }));

    S.connection_controls().Set_txt_KeepConUp("0");
    Pump(100);
    EXPECT_EQ(S.connections().lv_Connections.Count(), 2);
    EXPECT_EQ(S.connections().Outgoing_Count, 2);
}

TEST(HostCatcherButtons, ConnectRemoveClearAndDoubleClick)
{
    Test_Servent t;
    t.Start();
    Servent& S = *t.s;
    S.connection_controls().Set_txt_KeepConUp("0");
    QTcpServer server;
    Listen_Dialable(server);
    const QString local = "127.0.0.1:" + QString::number(server.serverPort());
    Fill_Catcher(S, {local, "24.9.9.9:0", "24.8.8.8:0", "24.7.7.7:0", "24.6.6.6:0"});

    // Connect: the selected rows are dialled (no range is refused here) and leave the catcher.
    S.catcher().lv_Host_Catcher.Select_Only(1);
    S.catcher().Connect_Selected_Hosts();
    EXPECT_TRUE(S.connections().lv_Connections.Contains(local));
    EXPECT_FALSE(S.catcher().lv_Host_Catcher.Contains(local));
    EXPECT_TRUE(Wait_Until([&] { return server.hasPendingConnections(); }));

    // Remove: the selected rows only.
    S.catcher().lv_Host_Catcher.Set_Selected(S.catcher().lv_Host_Catcher.Find("24.9.9.9:0"), true);
    S.catcher().lv_Host_Catcher.Set_Selected(S.catcher().lv_Host_Catcher.Find("24.7.7.7:0"), true);
    S.catcher().Remove_Selected_Hosts();
    EXPECT_EQ(Catcher_Rows(S), QStringList({"24.8.8.8:0", "24.6.6.6:0"}));

    // Double-click: the row is tried (its port refused) and leaves the catcher.
    S.catcher().lv_Host_Catcher.Select_Only(S.catcher().lv_Host_Catcher.Find("24.6.6.6:0"));
    S.catcher().lv_Host_Catcher_DblClick();
    EXPECT_EQ(Catcher_Rows(S), QStringList({"24.8.8.8:0"}));
    EXPECT_EQ(S.connections().lv_Connections.Count(), 1);

    // Nothing selected: nothing happens.
    S.catcher().lv_Host_Catcher.Clear_Selection();
    S.catcher().Connect_Selected_Hosts();
    S.catcher().Remove_Selected_Hosts();
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Count(), 1);

    S.catcher().Clear_Host_Catcher();
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Count(), 0);
}
