// The housekeeping tick: the status line, the fifteen statistics values and
// the connection rows, with a clock the test sets.
#include "protocol/descriptor.h"
#include "support/servent_fixture.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

class Housekeeping : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Set_Clock clock;
    Servent S{dir.path()};
    QLocale saved;

    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        S.Set_Clock(&clock);
    }
    void TearDown() override { QLocale::setDefault(saved); }
};

} // namespace

TEST_F(Housekeeping, StatisticsValuesAndRates)
{
    S.Stats.Count_Messages(7);
    S.Stats.Count_Local_Search(3);
    S.Stats.Count_Routing_Error(2);
    S.Stats.Count_Dropped(1);
    const std::array<uint8_t, 5> kinds = {Fn_Ping, Fn_Pong, Fn_Push, Fn_Query, Fn_Query_Hit};
    for (size_t k = 0; k < kinds.size(); ++k) {
        S.Stats.Count_In(kinds[k], qint64(10 + 2 * k));
        S.Stats.Count_Out(kinds[k], qint64(11 + 2 * k));
    }
    S.Stats.Count_Blocked(4);
    S.Start_Tick = 1000;
    S.Stats.Add_Bytes_In(8000);
    S.Stats.Add_Bytes_Out(2000);
    clock.now = 5000;
    S.tmr_Update_Timer();

    const std::array<QString, 15> first = {
        "7",     "3",    "2",        "1",    "10/11",    "12/13",    "14/15",    "16/17",
        "18/19", "8000", "2.00 k/s", "2000", "0.50 k/s", "1.60 k/s", "0.40 k/s", // the first sample is taken against
                                                                                 // tick 0
    };
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(S.C.lbl_net_Inf[k], first[k]) << "label " << k;
    EXPECT_EQ(S.C.lbl_Spam_Block, "4");
    EXPECT_EQ(S.Last_Sample[0], 2000);
    EXPECT_EQ(S.Last_Sample[1], 8000);
    EXPECT_EQ(S.Last_Sample[2], 5000);

    // From the second tick on the current rates cover the time since the last one.
    clock.now = 7500;
    S.Stats.Add_Bytes_In(10500 - 8000);
    S.Stats.Add_Bytes_Out(1234567890123.0 - 2000);
    S.tmr_Update_Timer();
    EXPECT_EQ(S.C.lbl_net_Inf[9], "10500");
    EXPECT_EQ(S.C.lbl_net_Inf[11], "1234567890123");
    EXPECT_EQ(S.C.lbl_net_Inf[13], "1.00 k/s");

    // No time since the last sample or since start: those values are left as they were.
    S.Start_Tick = 7500;
    S.Stats.Add_Bytes_In(99999 - 10500);
    S.tmr_Update_Timer();
    EXPECT_EQ(S.C.lbl_net_Inf[9], "99999");
    EXPECT_EQ(S.C.lbl_net_Inf[10], "1.62 k/s");
    EXPECT_EQ(S.C.lbl_net_Inf[13], "1.00 k/s");
}

TEST_F(Housekeeping, StatusLineTexts)
{
    EXPECT_EQ(S.C.lbl_Stats[0], " ONLINE: 0 Hosts, 0 Files, 0 Mb");
    EXPECT_EQ(S.C.lbl_Stats[1], " CONNECTIONS: 0 In, 0 Out, 0 Uploads, 0 Downloads");
    struct Case {
        qint64 hosts, files, size;
        const char* online;
    };
    const Case cases[] = {
        {0, 0, 0, " ONLINE: 0 Hosts, 0 Files, 0,000 Mb"},
        {3, 1234567, 12345, " ONLINE: 3 Hosts, 1,234,567 Files, 12,345 Mb"},
        {1, 999, 999999, " ONLINE: 1 Hosts, 999 Files, 999,999 Mb"},
        {2, 12, 1000000, " ONLINE: 2 Hosts, 12 Files, 1.000 Tb"},
        {2, 12, 1500000, " ONLINE: 2 Hosts, 12 Files, 1.500 Tb"},
    };
    for (const Case& c : cases) {
        // The first host shares all the files.
        S.Stats = Statistics{};
        for (qint64 h = 0; h < c.hosts; ++h)
            S.Stats.Add_Online_Host(h == 0 ? c.files : 0, h == 0 ? c.size : 0);
        S.tmr_Update_Timer();
        EXPECT_EQ(S.C.lbl_Stats[0], c.online);
    }
    S.connections().Outgoing_Count = 2;
    S.connections().Incoming_Count = 1;
    S.uploads().Uploads_Running = 4;
    S.downloads().Downloads_Running = 3;
    S.tmr_Update_Timer();
    EXPECT_EQ(S.C.lbl_Stats[1], " CONNECTIONS: 2 Out, 1 In, 4 Uploads, 3 Downloads");
}

TEST_F(Housekeeping, ConnectionRowsShowCountersOnceConnectedAndBufferedBytesAlways)
{
    struct Row {
        const char* key;
        const char* status;
        const char* want;
    };
    const Row rows[] = {
        {"24.0.0.1:6346", "Connecting", "Connecting"},
        {"24.0.0.2:6346", "Connected", "OK       0/0/0"},
        {"24.0.0.3:6346", "OK       1/1/1", "OK       4/5/6"},
    };
    for (int k = 0; k < 3; ++k) {
        const int i = S.connections().Get_New_Socket();
        ASSERT_EQ(i, k);
        S.connections().lv_Connections.Add_End(rows[k].key, rows[k].key);
        S.connections().lv_Connections.Set_Sub(rows[k].key, 2, rows[k].status);
        S.connections().lv_Connections.Set_Sub(rows[k].key, 3, QString::number(i));
        S.connections().Rec(i).Byters.assign(QByteArray(k * 10, 'b'));
        S.connections().Rec(i).Buffer_Contains_Bytes = k > 0;
    }
    S.connections().Rec(2).Packets_Sent = 4;
    S.connections().Rec(2).Packets_Received = 5;
    S.connections().Rec(2).Packets_Dropped = 6;
    S.tmr_Update_Timer();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(S.connections().lv_Connections.Sub(rows[k].key, 2), rows[k].want);
        EXPECT_EQ(S.connections().lv_Connections.Sub(rows[k].key, 4), QString::number(k * 10));
    }
}
