// The rules behind the options dialog's controls and the main window's
// monitor and sorting boxes, driven as a user's edits drive them.
#include "engine/servent.h"
#include "settings/setting_keys.h"
#include "support/servent_fixture.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace qv;

namespace {

struct Options_Servent {
    QTemporaryDir dir;
    Servent S{dir.path()};
    Options_Servent()
    {
        S.options().Load_Settings();
        S.options().Apply_Settings();
        S.options().Set_Table_Columns();
    }
    const QList<Recorded_Prompts::Box>& Boxes() { return S.Recorded().boxes; }
};

void Fill_Monitor(ListTable& t, const QStringList& texts)
{
    for (const QString& text : texts)
        t.Add_End({}, text);
}

} // namespace

TEST(OptionsRules, ResultsToReturnMustBeFrom1To255)
{
    struct Case {
        const char* text;
        int want;
    };
    const Case cases[] = {{"0", 64},  {"256", 64}, {"300", 64},  {"255", 255}, {"1", 1}, {"abc", 64},
                          {"-5", 64}, {"0.4", 64}, {"12.5", 12}, {" 20 ", 20}, {"", 64}, {"1e2", 100}};
    for (const Case& c : cases) {
        Options_Servent t;
        t.S.options().Set_txt_Search_Num_To_Return(c.text);
        EXPECT_EQ(t.S.settings.num_results, c.want) << c.text;
        EXPECT_EQ(t.S.C.txt_Search_Num_To_Return, c.text); // the box keeps what was typed
    }
}

// Every ranged key of the settings table, through the way its value comes in:
// the ends of its range are taken, a value just outside keeps what was there
// or is brought to the nearer end, as the table says.
TEST(OptionsRules, RangedSettingsTakeTheirEndsAndKeepOrClampWhatIsOutside)
{
    const auto loaded = [](const char* key, int v, auto read) {
        QTemporaryDir dir;
        test::Write_All(QDir(dir.path()).filePath("quorvane.ini"),
                        "[Quorvane]\r\n" + QByteArray(key) + '=' + QByteArray::number(v) + "\r\n");
        Servent S(dir.path());
        S.options().Load_Settings();
        S.options().Apply_Settings();
        return read(S);
    };
    const std::map<QString, std::function<int(int)>> way_in = {
        {"num_results",
         [](int v) {
             Options_Servent t;
             t.S.options().Set_txt_Search_Num_To_Return(QString::number(v));
             return int(t.S.settings.num_results);
         }},
        {"throttle", [&](int v) { return loaded("throttle", v, [](Servent& S) { return S.C.sld_Throttle; }); }},
        {"SelectedWnd",
         [&](int v) { return loaded("SelectedWnd", v, [](Servent& S) { return int(S.settings.SelectedWnd); }); }},
        {"connect06",
         [&](int v) { return loaded("connect06", v, [](Servent& S) { return int(S.settings.connect06); }); }},
        {"close_to_tray",
         [&](int v) { return loaded("close_to_tray", v, [](Servent& S) { return int(S.settings.close_to_tray); }); }},
    };
    for (const Setting_Key& k : Setting_Keys()) {
        if (!k.range)
            continue;
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(way_in.count(k.name)) << "a ranged key with no test of its range";
        const Setting_Range r = *k.range;
        const int fallback = QString(k.default_value).toInt();
        const auto& feed = way_in.at(k.name);
        EXPECT_EQ(feed(r.low), r.low);
        EXPECT_EQ(feed(r.high), r.high);
        EXPECT_EQ(feed(r.low - 1), r.outside == Out_Of_Range::Clamp ? r.low : fallback);
        EXPECT_EQ(feed(r.high + 1), r.outside == Out_Of_Range::Clamp ? r.high : fallback);
    }
}

TEST(OptionsRules, NumericBoxesTakeNumbersOnly)
{
    using Setter = void (Options::*)(const QString&);
    struct Case {
        Setter set;
        int32_t Settings::*field;
        const char* text;
        int want; // -999: unchanged
    };
    const Case cases[] = {
        {&Options::Set_txt_MaxTTL, &Settings::maxttl2, "7", 7},
        {&Options::Set_txt_MaxTTL, &Settings::maxttl2, "seven", -999},
        {&Options::Set_txt_MYTTL, &Settings::myttl2, "3.5", 4},
        {&Options::Set_txt_MYTTL, &Settings::myttl2, "", -999},
        {&Options::Set_txt_Host_Num, &Settings::host_count, "500", 500},
        {&Options::Set_txt_Host_Num, &Settings::host_count, "5x", -999},
        {&Options::Set_txt_ConSpeed, &Settings::conspeed, "768", 768},
        {&Options::Set_txt_ConSpeed, &Settings::conspeed, "fast", -999},
    };
    for (const Case& c : cases) {
        Options_Servent t;
        const int before = t.S.settings.*c.field;
        (t.S.options().*c.set)(c.text);
        EXPECT_EQ(t.S.settings.*c.field, c.want == -999 ? before : c.want) << c.text;
    }
}

TEST(OptionsRules, SpeedListSetsOrShowsTheConnectionSpeed)
{
    Options_Servent t;
    t.S.options().Set_cmb_ConSpeed(2);
    EXPECT_EQ(t.S.settings.conspeed, 350);
    EXPECT_EQ(t.S.C.txt_ConSpeed, "350");
    EXPECT_FALSE(t.S.C.txt_ConSpeed_Visible);
    t.S.options().Set_cmb_ConSpeed(5); // "Other": the box shows the speed in force
    EXPECT_EQ(t.S.settings.conspeed, 350);
    EXPECT_TRUE(t.S.C.txt_ConSpeed_Visible);
    t.S.options().Set_txt_ConSpeed("640");
    EXPECT_EQ(t.S.settings.conspeed, 640);
    t.S.options().Set_cmb_ConSpeed(9); // no such entry
    EXPECT_EQ(t.S.C.cmb_ConSpeed, 5);
    t.S.options().Set_cmb_ConSpeed(4);
    EXPECT_EQ(t.S.settings.conspeed, 3000);
    EXPECT_FALSE(t.S.C.txt_ConSpeed_Visible);
}

TEST(OptionsRules, ForcingTheAddressTestsItAndLocksTheBox)
{
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {{"127.0.0.1", true}, {"192.168.1.20", true},  {"0.0.0.0", true},  {"256.1.1.1", false},
                          {"1.2.3", false},    {"1.2.3.4.5", false},    {"1.2.3.x", false}, {"a.b.c.d", false},
                          {"", false},         {"1.2.3.4:6346", false}, {"1..3.4", false}};
    for (const Case& c : cases) {
        Options_Servent t;
        t.S.C.txt_ForcedIP = c.address;
        t.S.options().Set_chk_ForceIP(true);
        EXPECT_EQ(t.S.C.chk_ForceIP, c.accepted) << c.address;
        EXPECT_EQ(t.S.C.txt_ForcedIP_Enabled, !c.accepted) << c.address;
        ASSERT_EQ(t.Boxes().size(), c.accepted ? 0 : 1) << c.address;
        if (!c.accepted) {
            EXPECT_EQ(t.Boxes()[0].title, "Invalid IP Entered");
        }
        t.S.options().Set_chk_ForceIP(false);
        EXPECT_FALSE(t.S.C.chk_ForceIP);
        EXPECT_TRUE(t.S.C.txt_ForcedIP_Enabled);
    }
    Options_Servent t;
    t.S.C.txt_ForcedIP = "127.0.0.1";
    t.S.options().Set_chk_ForceIP(true);
    EXPECT_EQ(t.S.Own_Address(), "127.0.0.1");
}

TEST(OptionsRules, DownloadFolderChoiceRefusesSharedFolders)
{
    struct Case {
        const char* shared;
        const char* chosen;
        bool taken;
    };
    const Case cases[] = {
        {"", "/any/where", true},
        {"/music", "/music", false},
        {"/films;/music", "/music/incoming", false},
        {"/films;/music", "/downloads", true},
        {";", "/downloads", true},
        {"/music", "", false}, // the choice was cancelled
        {"/music", "/music/./incoming", false},
        {"/music/", "/music/a/../incoming", false},
        {"/music", "/musicals", true},
        {"/music/incoming", "/music", true},
    };
    for (const Case& c : cases) {
        Options_Servent t;
        t.S.C.Save_Path = "/before";
        t.S.C.txt_SearchPath = c.shared;
        t.S.options().cmd_Save_Path_Chosen(c.chosen);
        EXPECT_EQ(t.S.C.Save_Path, c.taken ? QString(c.chosen) : QString("/before")) << c.chosen;
        const bool refused = !c.taken && *c.chosen;
        ASSERT_EQ(t.Boxes().size(), refused ? 1 : 0) << c.chosen;
        if (refused) {
            EXPECT_EQ(t.Boxes()[0].title, "Download Path is also Upload Path");
        }
    }
}

TEST(OptionsRules, SharedFolderChoiceRefusesOneHoldingTheDownloadOrSettingsFolder)
{
    // Real folders: one reached through a link is the folder it leads to.
    QTemporaryDir root;
    QDir(root.path()).mkpath("data/downloads");
    QDir(root.path()).mkpath("music");
    ASSERT_TRUE(QFile::link(root.filePath("data"), root.filePath("door")));
    Options_Servent t;
    // The settings folder spelled another way.
    const QString settings_again = t.dir.path() + "/../" + QFileInfo(t.dir.path()).fileName();
    struct Case {
        QString chosen;
        const char* title; // of the refusal; null when taken
    };
    const Case cases[] = {
        {root.filePath("music"), nullptr},
        {root.filePath("data"), "Download Path is also Upload Path"},
        {root.filePath("door"), "Download Path is also Upload Path"},
        {root.filePath("music/../data/downloads"), "Download Path is also Upload Path"},
        {root.filePath("data/downloads/sub"), nullptr},
        {t.dir.path(), "Settings Folder in Upload Path"},
        {settings_again, "Settings Folder in Upload Path"},
        {"", nullptr},
    };
    t.S.C.Save_Path = root.filePath("data/downloads");
    QString expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        t.S.Recorded().boxes.clear();
        t.S.options().cmd_Add_Share_Folder_Chosen(c.chosen);
        if (c.title) {
            ASSERT_EQ(t.Boxes().size(), 1);
            EXPECT_EQ(t.Boxes()[0].title, c.title);
        } else {
            EXPECT_TRUE(t.Boxes().isEmpty());
            if (!c.chosen.isEmpty())
                expected += (expected.isEmpty() ? "" : ";") + c.chosen;
        }
        EXPECT_EQ(t.S.C.txt_SearchPath, expected);
    }
}

TEST(OptionsRules, HiddenFilesBoxIsSavedUnderItsOwnKey)
{
    Options_Servent t;
    EXPECT_EQ(t.S.settings.share_hidden, 0);
    t.S.options().Set_chk_Share_Hidden(true);
    EXPECT_TRUE(t.S.C.chk_Share_Hidden);
    t.S.options().Save_Settings();
    EXPECT_TRUE(qv::test::Read_All(QDir(t.dir.path()).filePath("quorvane.ini")).contains("share_hidden=1"));
    Servent again{t.dir.path()};
    again.options().Load_Settings();
    again.options().Apply_Settings();
    EXPECT_TRUE(again.C.chk_Share_Hidden);
}

TEST(OptionsRules, CheckBoxesSetTheirSettings)
{
    Options_Servent t;
    Servent& S = t.S;
    S.options().Set_chk_Scan_All(true);
    EXPECT_EQ(S.settings.scan_all, 1);
    EXPECT_FALSE(S.C.txt_Ext_Enabled);
    S.options().Set_chk_Scan_All(false);
    EXPECT_EQ(S.settings.scan_all, 0);
    EXPECT_TRUE(S.C.txt_Ext_Enabled);
    S.options().Set_chk_Path(true);
    EXPECT_EQ(S.settings.scan_path, 1);
    using Kind = Searches::Ignored_Kind;
    const std::tuple<Kind, bool Controls::*, int16_t Settings::*> boxes[] = {
        {Kind::Vbs, &Controls::chk_Ignore_VBS, &Settings::ignore_vbs},
        {Kind::Htm, &Controls::chk_Ignore_HTM, &Settings::ignore_htm},
        {Kind::Fp, &Controls::chk_Ignore_FP, &Settings::ignore_fp}};
    for (const auto& [kind, box, setting] : boxes) {
        S.searches().Set_chk_Ignore(kind, false);
        EXPECT_FALSE(S.C.*box);
        EXPECT_EQ(S.settings.*setting, 0);
        S.searches().Set_chk_Ignore(kind, true);
        EXPECT_TRUE(S.C.*box);
        EXPECT_EQ(S.settings.*setting, 1);
    }
}

TEST(OptionsRules, BannedSearchesAreKeyedByTheirFirstTenCharacters)
{
    Options_Servent t;
    Servent& S = t.S;
    S.Recorded().input_answers = QStringList{"free music download", "FREE MUSIC forever", "", "warez now"};
    for (int k = 0; k < 5; ++k) // the fifth box is cancelled
        S.searches().Add_Banned_Search();
    ASSERT_EQ(S.Recorded().inputs.size(), 5);
    EXPECT_EQ(S.Recorded().inputs[0].title, "Enter Banned Message");
    EXPECT_EQ(S.Recorded().inputs[0].text,
              "Enter the message to ban.\r\nThis will also stop you from forwarding searches for this message.");
    EXPECT_EQ(S.C.lst_Banned_Msg, QStringList({"free music download", "warez now"}));
    EXPECT_EQ(S.searches().Banned_Searches.size(), 2);
    EXPECT_TRUE(S.searches().Banned_Searches.contains(Searches::Ban_Key("Free Music Anything")));

    S.searches().Remove_Banned_Search(-1); // nothing selected
    S.searches().Remove_Banned_Search(7);
    EXPECT_EQ(S.C.lst_Banned_Msg.size(), 2);
    S.searches().Remove_Banned_Search(0);
    EXPECT_EQ(S.C.lst_Banned_Msg, QStringList{"warez now"});
    EXPECT_FALSE(S.searches().Banned_Searches.contains(Searches::Ban_Key("free music")));
    EXPECT_TRUE(S.searches().Ban_Search("free music again")); // its key is free once more
    S.searches().Clear_Banned_Searches();
    EXPECT_TRUE(S.C.lst_Banned_Msg.isEmpty());
    EXPECT_TRUE(S.searches().Banned_Searches.isEmpty());
}

TEST(OptionsRules, HandshakeStringsApplyFittedAndRestoreExactly)
{
    Options_Servent t;
    Servent& S = t.S;
    S.C.txt_Conn_Str = "HELLO";
    S.C.txt_Conn_OK_Str = "";
    S.options().cmd_Apply_New_Connects_Click(); // one box empty: nothing happens
    EXPECT_EQ(S.settings.connect_string, "GNUTELLA CONNECT/0.4");
    S.C.txt_Conn_OK_Str = "HI";
    S.options().cmd_Apply_New_Connects_Click();
    EXPECT_EQ(S.settings.connect_string, "HELLO" + QString(15, u' '));
    EXPECT_EQ(S.settings.connect_OK_string, "HI" + QString(9, u' '));
    EXPECT_EQ(S.C.lbl_Conn_Str, S.settings.connect_string);
    EXPECT_EQ(S.C.lbl_Conn_OK_Str, S.settings.connect_OK_string);
    S.options().cmd_Restore_Connects_Click();
    for (const QString* v : {&S.settings.connect_string, &S.C.txt_Conn_Str, &S.C.lbl_Conn_Str})
        EXPECT_EQ(*v, "GNUTELLA CONNECT/0.4");
    for (const QString* v : {&S.settings.connect_OK_string, &S.C.txt_Conn_OK_Str, &S.C.lbl_Conn_OK_Str})
        EXPECT_EQ(*v, "GNUTELLA OK");
}

TEST(OptionsRules, UpdateOpensTheListeningPortTypedInTheBox)
{
    Options_Servent t;
    const int port = test::Free_Port();
    t.S.C.txt_Port = QString::number(port);
    t.S.options().cmd_Update_Click();
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(probe.waitForConnected(3000));
    probe.abort();
    test::Pump(50);
}

TEST(OptionsRules, RescanScansTheSharedFoldersAgain)
{
    Options_Servent t;
    QTemporaryDir share;
    for (const char* name : {"one.mp3", "two.mp3", "skip.xyz"}) {
        QFile f(share.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    t.S.C.txt_SearchPath = share.path();
    t.S.options().cmd_Rescan_Click();
    EXPECT_EQ(t.S.C.lbl_Files_Scanned, "Files scanned: 2");
    EXPECT_EQ(t.S.C.Title, Main_Title());
}

// ---- Monitor and sorting (main window) ----

TEST(MonitorRules, SearchHitsOnlyEmptiesTheMonitorEitherWay)
{
    Options_Servent t;
    for (bool on : {true, false}) {
        Fill_Monitor(t.S.searches().lv_Monitor, {"a", "b"});
        t.S.searches().Set_chk_Hits(on);
        EXPECT_EQ(t.S.C.chk_Hits, on);
        EXPECT_EQ(t.S.searches().lv_Monitor.Count(), 0);
    }
}

TEST(MonitorRules, LengthBoxTrimsFromTheBottom)
{
    struct Case {
        const char* text;
        QStringList left;
    };
    const Case cases[] = {
        {"2", {"new", "newer"}},
        {"0", {}},
        {"-3", {}},
        {"abc", {"new", "newer", "old", "older", "oldest"}},
        {"10", {"new", "newer", "old", "older", "oldest"}},
        {"2.5", {"new", "newer"}},
    };
    for (const Case& c : cases) {
        Options_Servent t;
        Fill_Monitor(t.S.searches().lv_Monitor, {"new", "newer", "old", "older", "oldest"});
        t.S.searches().Set_txt_Mon_Show(c.text);
        QStringList left;
        for (int r = 1; r <= t.S.searches().lv_Monitor.Count(); ++r)
            left.push_back(t.S.searches().lv_Monitor.Text(r));
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(t.S.C.txt_Mon_Show, c.text);
    }
}

TEST(MonitorRules, DoubleClickBansTheFocusedSearch)
{
    Options_Servent t;
    Servent& S = t.S;
    S.searches().lv_Monitor_DblClick(); // empty monitor
    Fill_Monitor(S.searches().lv_Monitor, {"", "Britney Spears mp3", "britney spears live", "linux iso"});
    S.searches().lv_Monitor_DblClick(); // no focused row
    S.searches().lv_Monitor.Set_Focused(1);
    S.searches().lv_Monitor_DblClick(); // empty text
    EXPECT_TRUE(S.searches().Banned_Searches.isEmpty());
    for (int row : {2, 3, 4}) {
        S.searches().lv_Monitor.Set_Focused(row);
        S.searches().lv_Monitor_DblClick();
    }
    EXPECT_EQ(S.C.lst_Banned_Msg, QStringList({"Britney Spears mp3", "linux iso"}));
    EXPECT_EQ(S.searches().Banned_Searches.value(Searches::Ban_Key("BRITNEY SP")), "Britney Spears mp3");
}

TEST(SortingRules, SortBoxesSortTheirTables)
{
    Options_Servent t;
    Servent& S = t.S;
    for (const char* h : {"127.0.0.3:1", "127.0.0.1:1", "127.0.0.2:1"})
        S.catcher().lv_Host_Catcher.Add_End(h, h);
    S.catcher().Set_chk_Sort(true);
    EXPECT_TRUE(S.C.chk_Sort);
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Text(1), "127.0.0.1:1");
    S.catcher().Set_chk_Sort(false);
    S.catcher().lv_Host_Catcher.Add_Top("127.0.0.9:1", "127.0.0.9:1");
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Text(1), "127.0.0.9:1");

    S.searches().Set_chk_Sort_Search(1, true);
    EXPECT_TRUE(S.searches().lv_Search[1].Sorted());
    EXPECT_FALSE(S.searches().lv_Search[0].Sorted());
    S.searches().Set_chk_Sort_Search(3, true); // no such slot
    S.searches().Set_chk_Sort_Search(-1, true);
    EXPECT_EQ(S.C.chk_Sort_Search, (std::array<bool, 3>{false, true, false}));
}
