// The settings file: the profile-file module, loading with defaults and
// conversions, applying to the controls and tables, and saving every key.
#include "engine/servent.h"
#include "settings/mod_ini.h"
#include "settings/setting_keys.h"
#include "settings/settings_reader.h"
#include "support/servent_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// The key=value lines of one section, in file order.
QList<std::pair<QString, QString>> Section_Lines(const QByteArray& file, const QString& section)
{
    QList<std::pair<QString, QString>> out;
    bool inside = false;
    for (QString line : QString::fromUtf8(file).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(u'[')) {
            inside = line == u'[' + section + u']';
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inside && eq > 0)
            out.push_back({line.left(eq), line.mid(eq + 1)});
    }
    return out;
}

// Every key the program writes, in the order it writes them, with the value
// a first run writes ("*" for the new servent identifier, "@" for the
// program folder).
const std::pair<const char*, const char*> First_Run_File[] = {
    {"version", "0700"},
    {"keepupnet", "3"},
    {"incomingnet", "3"},
    {"srch_minspeed", "0"},
    {"maxttl2", "5"},
    {"myttl2", "5"},
    {"maxdl", "1"},
    {"maxul", "4"},
    {"port", "6355"},
    {"conspeed", "28"},
    {"searchmon", "0"},
    {"searchmon_num", "24"},
    {"databasepath", ""},
    {"downloadpath", ""},
    {"extlist", "txt;c;mp3;mp2;mp1;mpg;vqf;avi;mpeg;wav;mod;voc;it;xm;s3m;stm;wma;mov;asf;zip;rar"},
    {"clientid128", "*"},
    {"SelectedWnd", "1"},
    {"force_IP", "0"},
    {"forced_IP", ""},
    {"clear_dl", "0"},
    {"clear_ul", "0"},
    {"host_count", "100"},
    {"web_interface_enabled", "0"},
    {"search_sort", "0,0,0"},
    {"throttle", "10"},
    {"skin_folder", "@"},
    {"skin", ""},
    {"num_results", "64"},
    {"ignore_vbs", "1"},
    {"ignore_htm", "1"},
    {"ignore_fp", "1"},
    {"scan_path", "0"},
    {"scan_all", "0"},
    {"connect_string", "GNUTELLA CONNECT/0.4"},
    {"connect_OK_string", "GNUTELLA OK"},
    {"sort_catcher", "0"},
    {"show_hits", "0"},
    {"Search_LV", "192;60;97;79;94"},
    {"Conn_LV", "170;64;172;50;42"},
    {"Host_Catch_LV", "170;53;64;42;50;42"},
    {"Monitor_LV", "174;219;102"},
    {"Download_LV", "197;140;164;115;52"},
    {"Download_Q_LV", "170;140;180"},
    {"Upload_LV", "143;114;121;83;62"},
    {"Main_Pos", "9840;10;10"},
    {"connect06", "1"},
    {"close_to_tray", "0"},
    {"bootstrap", ""},
    {"share_hidden", "0"},
};

bool Is_Hex_Id(const QString& id)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-F]{32}$"));
    return re.match(id).hasMatch();
}

// A servent in a temp folder of its own, started no further than the
// settings: load, apply, columns.
struct Settings_Servent {
    QTemporaryDir dir;
    std::unique_ptr<Servent> s;
    explicit Settings_Servent(const QByteArray& ini = {})
    {
        if (!ini.isNull())
            Write_All(Ini(), ini);
        s = std::make_unique<Servent>(dir.path());
    }
    QString Ini() const { return dir.filePath(QStringLiteral("quorvane.ini")); }
    void Start()
    {
        s->options().Load_Settings();
        s->options().Apply_Settings();
        s->options().Set_Table_Columns();
        s->C.Current_View = s->settings.SelectedWnd;
    }
};

QByteArray Ini_With(const QByteArray& lines)
{
    return "[Quorvane]\r\n" + lines;
}

QStringList Widths(const ListTable& t)
{
    QStringList out;
    for (const auto& c : t.Columns())
        out.push_back(QString::number(c.width));
    return out;
}

} // namespace

// ---- The profile-file module ----

TEST(IniFile, ReadsNamesWithoutRegardToCaseAndDefaultsWhenAbsent)
{
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"[Quorvane]\r\nport=6346\r\n", "quorvane", "PORT", "6346"},
        {"[Quorvane]\r\n  port =  7 \r\n", "Quorvane", "port", "7"},
        {"[ Quorvane ]\nport=8\n", "Quorvane", "port", "8"},
        {"\xEF\xBB\xBF[Quorvane]\r\nport=9\r\n", "Quorvane", "port", "9"},
        {"[Quorvane]\r\nport=1\r\nport=2\r\n", "Quorvane", "port", "1"},
        {"[Quorvane]\r\nport=\r\n", "Quorvane", "port", ""},
        {"[Quorvane]\r\nname=a=b\r\n", "Quorvane", "name", "a=b"},
        {"[Quorvane]\r\nskin=C:\\x.jpg", "Quorvane", "skin", "C:\\x.jpg"},
        {"[Quorvane]\r\nother=1\r\n", "Quorvane", "port", "default"},
        {"[Other]\r\nport=1\r\n", "Quorvane", "port", "default"},
        {"port=1\r\n[Quorvane]\r\n", "Quorvane", "port", "default"},
        {"[Quorvane]\r\n;port=1\r\n", "Quorvane", "port", "default"},
        {"", "Quorvane", "port", "default"},
        {"[Quorvane]\r\npath=C:/M\xC3\xBCsik/\xE9\x9F\xB3\r\n", "Quorvane", "path", "C:/Müsik/音"},
        {"[Quorvane]\r\npath=C:/M\xFCsik\r\n", "Quorvane", "path", "C:/Müsik"}, // a legacy code-page file
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("test.ini");
    for (const Case& c : cases) {
        Write_All(path, c.file);
        EXPECT_EQ(Read_Ini_Value(c.section, c.key, path, "default"), QString::fromUtf8(c.want)) << c.file;
    }
    EXPECT_EQ(Read_Ini_Value("Quorvane", "port", dir.filePath("missing.ini"), "d"), "d");
}

TEST(IniFile, ReadsAtMost499Characters)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("test.ini");
    for (int length : {498, 499, 500, 5000}) {
        const QString value(length, u'x');
        ASSERT_TRUE(Write_Ini_Value("Quorvane", "databasepath", value, path));
        EXPECT_EQ(Read_Ini_Value("Quorvane", "databasepath", path, {}).size(), std::min(length, 499)) << length;
        // The write keeps the whole value; only the read is cut.
        EXPECT_TRUE(Read_All(path).contains(value.toLatin1()));
    }
}

TEST(IniFile, WriteChangesOneLineAndKeepsEveryOtherLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("test.ini");
    Write_All(path, "; settings of a servent\r\n"
                    "[Quorvane]\r\n"
                    "Port = 6346\r\n"
                    "; a note about the folders\r\n"
                    "databasepath=C:\\share\r\n"
                    "\r\n"
                    "[Other]\n"
                    "port=1\n"
                    "junk line without equals\n");
    ASSERT_TRUE(Write_Ini_Value("QUORVANE", "port", "7000", path));
    ASSERT_TRUE(Write_Ini_Value("Quorvane", "skin", "", path));
    ASSERT_TRUE(Write_Ini_Value("Third", "a", "b", path));
    EXPECT_EQ(Read_All(path), QByteArray("; settings of a servent\r\n"
                                         "[Quorvane]\r\n"
                                         "port=7000\r\n"
                                         "; a note about the folders\r\n"
                                         "databasepath=C:\\share\r\n"
                                         "skin=\r\n"
                                         "\r\n"
                                         "[Other]\r\n"
                                         "port=1\r\n"
                                         "junk line without equals\r\n"
                                         "[Third]\r\n"
                                         "a=b\r\n"));
    EXPECT_EQ(Read_Ini_Value("Other", "port", path, {}), "1");
}

TEST(IniFile, WriteCreatesTheFileAndLeavesNoTemporaryFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("quorvane.ini");
    ASSERT_TRUE(Write_Ini_Value("Quorvane", "port", "1", path));
    ASSERT_TRUE(Write_Ini_Value("Quorvane", "version", "0700", path));
    EXPECT_EQ(Read_All(path), QByteArray("[Quorvane]\r\nport=1\r\nversion=0700\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"quorvane.ini"});
}

TEST(IniFile, ValueWithLineBreaksCannotAddLinesToTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("test.ini");
    ASSERT_TRUE(Write_Ini_Value("Quorvane", "extlist", "mp3;wav\r\n[Evil]\r\nport=1", path));
    EXPECT_EQ(Read_Ini_Value("Quorvane", "extlist", path, {}), "mp3;wav  [Evil]  port=1");
    EXPECT_EQ(Read_Ini_Value("Evil", "port", path, "none"), "none");
    EXPECT_EQ(Read_All(path).count("\r\n"), 2);
}

TEST(IniFile, FileThatCannotBeReadIsNeverWrittenOver)
{
    QTemporaryDir dir;
    // A folder in the file's place, and a file far larger than any settings file.
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(Write_Ini_Value("Quorvane", "port", "1", folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(Read_Ini_Value("Quorvane", "port", folder, "d"), "d");

    const QString big = dir.filePath("big.ini");
    QByteArray bytes = "[Quorvane]\r\nport=5\r\n";
    bytes += QByteArray(Ini_File::Max_File_Size, ';');
    Write_All(big, bytes);
    EXPECT_FALSE(Write_Ini_Value("Quorvane", "port", "1", big));
    EXPECT_EQ(Read_All(big), bytes);
}

// ---- Loading ----

TEST(LoadSettings, FirstRunUsesEveryDefaultAndSaveWritesEveryKey)
{
    Settings_Servent t;
    t.Start();
    Servent& S = *t.s;
    EXPECT_EQ(S.settings.SelectedWnd, 1);
    EXPECT_EQ(S.settings.skin_folder, t.dir.path());
    EXPECT_TRUE(Is_Hex_Id(S.settings.clientid128)) << S.settings.clientid128.toStdString();
    EXPECT_EQ(Widths(S.catcher().lv_Host_Catcher), QString("170;53;64;42;50;42;56").split(';'));

    S.options().Save_Settings();
    const auto lines = Section_Lines(Read_All(t.Ini()), "Quorvane");
    ASSERT_EQ(lines.size(), int(std::size(First_Run_File)));
    for (int k = 0; k < lines.size(); ++k) {
        const auto& [key, want] = First_Run_File[k];
        EXPECT_EQ(lines[k].first, key);
        if (QLatin1String(want) == QLatin1String("*")) {
            EXPECT_EQ(lines[k].second, S.settings.clientid128);
        } else if (QLatin1String(want) == QLatin1String("@")) {
            EXPECT_EQ(lines[k].second, t.dir.path());
        } else {
            EXPECT_EQ(lines[k].second, want) << key;
        }
    }
}

TEST(LoadSettings, FileWrittenByTheProgramReadsBackAndSavesUnchanged)
{
    const QByteArray file = "; hand-made comment\r\n"
                            "[Quorvane]\r\n"
                            "version=0700\r\n"
                            "keepupnet=7\r\n"
                            "incomingnet=9\r\n"
                            "srch_minspeed=56\r\n"
                            "maxttl2=4\r\n"
                            "myttl2=6\r\n"
                            "maxdl=3\r\n"
                            "maxul=2\r\n"
                            "port=7001\r\n"
                            "conspeed=123\r\n"
                            "searchmon=1\r\n"
                            "searchmon_num=40\r\n"
                            "databasepath=/srv/share;/srv/more\r\n"
                            "downloadpath=/srv/incoming\r\n"
                            "extlist=mp3;ogg\r\n"
                            "clientid128=00112233445566778899AABBCCDDEEFF\r\n"
                            "SelectedWnd=4\r\n"
                            "force_IP=0\r\n"
                            "forced_IP=10.1.2.3\r\n"
                            "clear_dl=1\r\n"
                            "clear_ul=1\r\n"
                            "host_count=250\r\n"
                            "web_interface_enabled=1\r\n"
                            "search_sort=1,0,1\r\n"
                            "throttle=50\r\n"
                            "skin_folder=/srv/skins\r\n"
                            "skin=/srv/skins/blue/blue.bmp\r\n"
                            "num_results=32\r\n"
                            "ignore_vbs=0\r\n"
                            "ignore_htm=0\r\n"
                            "ignore_fp=0\r\n"
                            "scan_path=1\r\n"
                            "scan_all=1\r\n"
                            "connect_string=PRIVATE NET         \r\n"
                            "connect_OK_string=PRIVATE OK \r\n"
                            "sort_catcher=1\r\n"
                            "show_hits=1\r\n"
                            "Search_LV=100;61.5;97;79;94\r\n"
                            "Conn_LV=171;64;172;50;42\r\n"
                            "Host_Catch_LV=172;53;64;42;50;42\r\n"
                            "Monitor_LV=173;219;102\r\n"
                            "Download_LV=174;140;164;115;52\r\n"
                            "Download_Q_LV=175;140;180\r\n"
                            "Upload_LV=176;114;121;83;62\r\n"
                            "Main_Pos=min\r\n"
                            "connect06=1\r\n"
                            "close_to_tray=1\r\n"
                            "bootstrap=\r\n"
                            "share_hidden=0\r\n"
                            "\r\n"
                            "[Elsewhere]\r\n"
                            "keep=me\r\n";
    Settings_Servent t(file);
    t.Start();
    Servent& S = *t.s;
    // A few values through their controls.
    EXPECT_EQ(S.C.txt_KeepConUp, "7");
    EXPECT_EQ(S.C.txt_Port, "7001");
    EXPECT_EQ(S.C.cmb_ConSpeed, 5); // 123 is no entry of the list: "Other"
    EXPECT_TRUE(S.C.txt_ConSpeed_Visible);
    EXPECT_EQ(S.C.Save_Path, "/srv/incoming");
    EXPECT_TRUE(S.searches().lv_Search[0].Sorted());
    EXPECT_FALSE(S.searches().lv_Search[1].Sorted());
    EXPECT_TRUE(S.catcher().lv_Host_Catcher.Sorted());
    EXPECT_FALSE(S.C.txt_Ext_Enabled);
    EXPECT_EQ(S.C.sld_Throttle, 50);
    EXPECT_EQ(S.C.lbl_Version, "Version: 0.70");
    EXPECT_EQ(S.settings.close_to_tray, 1);
    EXPECT_EQ(S.searches().lv_Search[2].Columns()[1].width, 61.5);

    S.options().Save_Settings();
    EXPECT_EQ(QString::fromUtf8(Read_All(t.Ini())).toStdString(), QString::fromUtf8(file).toStdString());
}

TEST(LoadSettings, StoredColumnWidthsAreReadOnlyFromThisVersionOn)
{
    struct Case {
        const char* version;
        bool stored;
    };
    const Case cases[] = {{nullptr, false}, {"0", false},   {"69", false}, {"abc", false},
                          {"70", true},     {"0700", true}, {"0710", true}};
    for (const Case& c : cases) {
        QByteArray lines = "Monitor_LV=11;22;33\r\nSearch_LV=1;2;3;4;5\r\n";
        if (c.version)
            lines += QByteArray("version=") + c.version + "\r\n";
        Settings_Servent t(Ini_With(lines));
        t.Start();
        const QStringList want = c.stored ? QStringList{"11", "22", "33"} : QString("174;219;102").split(';');
        EXPECT_EQ(Widths(t.s->searches().lv_Monitor), want) << (c.version ? c.version : "(none)");
        // The five columns the line holds; the sources column after them has its default width.
        EXPECT_EQ(Widths(t.s->searches().lv_Search[1]).mid(0, 5),
                  c.stored ? QString("1;2;3;4;5").split(';') : QString("192;60;97;79;94").split(';'));
    }
}

TEST(LoadSettings, DamagedWidthListKeepsTheDefaultForEveryMissingOrBadWidth)
{
    struct Case {
        const char* list;
        const char* want; // Host_Catch_LV, default 170;53;64;42;50;42
        const char* protocol_width = "56";
    };
    const Case cases[] = {
        {"100;50", "100;50;64;42;50;42"},
        {"", "170;53;64;42;50;42"},
        {"x;;-5;1e9;0;12.25", "170;53;64;42;0;12.25"},
        {"1;2;3;4;5;6;7;8", "1;2;3;4;5;6", "7"}, // a seventh width, hand-written, is read
        {" 9 ; 8 ", "9;8;64;42;50;42"},
    };
    for (const Case& c : cases) {
        Settings_Servent t(Ini_With(QByteArray("version=0700\r\nHost_Catch_LV=") + c.list + "\r\n"));
        t.Start();
        // The six columns the line holds; the protocol column after them has
        // its default width and is never written, so older versions read the line.
        const QStringList widths = Widths(t.s->catcher().lv_Host_Catcher);
        EXPECT_EQ(widths.mid(0, 6).join(';'), c.want) << c.list;
        EXPECT_EQ(widths.value(6), c.protocol_width) << c.list;
        t.s->options().Save_Settings();
        EXPECT_EQ(Read_Ini_Value("Quorvane", "Host_Catch_LV", t.Ini(), {}), c.want) << c.list;
    }
}

TEST(LoadSettings, NumericKeyThatHoldsNoNumberYieldsItsDefault)
{
    struct Case {
        const char* key;
        const char* value;
        int want;
    };
    const Case cases[] = {
        {"port", "abc", 6355},
        {"port", "", 6355},
        {"port", "12abc", 6355},
        {"port", " 7000 ", 7000},
        {"port", "1e3", 1000},
        {"keepupnet", "2.5", 2},
        {"keepupnet", "3.5", 4},
        {"keepupnet", "-1", -1},
        {"throttle", "70000", 10},
        {"throttle", "nan", 10},
        {"host_count", "99999999999", 100},
        {"num_results", "0x10", 64},
        {"SelectedWnd", "9", 1},
        {"SelectedWnd", "4", 4},
        {"SelectedWnd", "-1", 1},
    };
    for (const Case& c : cases) {
        Settings_Servent t(Ini_With(QByteArray(c.key) + '=' + c.value + "\r\n"));
        t.s->options().Load_Settings();
        EXPECT_EQ(Field_Text(t.s->settings, Find_Setting_Key(QString(c.key))->field), QString::number(c.want))
            << c.key << "=" << c.value;
    }
}

TEST(LoadSettings, BytesInMemoryReadAsTheFileWithThemReads)
{
    const QByteArray id = "clientid128=0123456789ABCDEF0123456789ABCDEF\r\n";
    const QByteArray cases[] = {
        Ini_With(id + "version=0700\r\nport=7000\r\nskin=caf\xC3\xA9\r\nConn_LV=1;2;3\r\n"),
        Ini_With(id + "skin=caf\xE9\r\nport=12abc\r\n"), // not UTF-8: one byte per character
        "[Other]\r\nport=1\r\n" + Ini_With(id + "[Quorvane]\r\nport=2\r\n"),
        Ini_With(id + "port=7000\r\n") + QByteArray(Ini_File::Max_File_Size, ' '), // too large to read
        Ini_With(id + QByteArray("port=70\0\x01\r\n", 9)),
    };
    for (const QByteArray& bytes : cases) {
        Settings_Servent t(bytes);
        t.s->options().Load_Settings();
        const Settings from_memory = Read_Settings(bytes, t.dir.path());
        for (const Setting_Key& k : Setting_Keys()) {
            if (bytes.size() <= Ini_File::Max_File_Size || QLatin1String(k.name) != QLatin1String("clientid128")) {
                EXPECT_EQ(Field_Text(from_memory, k.field), Field_Text(t.s->settings, k.field)) << k.name;
            }
        }
    }
    EXPECT_EQ(Read_Settings(QByteArray(), QStringLiteral("/x")).skin_folder, "/x");
}

TEST(LoadSettings, HandshakeStringsAreHeldAtTheirFixedLength)
{
    struct Case {
        const char* stored;
        const char* stored_ok;
        const char* want;
        const char* want_ok;
    };
    const Case cases[] = {
        {"ABCDEFGH", "SHORT", "ABCDEFGH            ", "SHORT      "},
        {"0123456789012345678901234", "0123456789ABC", "01234567890123456789", "0123456789A"},
        {"   ", "", "GNUTELLA CONNECT/0.4", "GNUTELLA OK"}, // blank: the defaults
    };
    for (const Case& c : cases) {
        Settings_Servent t(
            Ini_With(QByteArray("connect_string=") + c.stored + "\r\nconnect_OK_string=" + c.stored_ok + "\r\n"));
        t.Start();
        Servent& S = *t.s;
        EXPECT_EQ(S.settings.connect_string, c.want);
        EXPECT_EQ(S.settings.connect_OK_string, c.want_ok);
        EXPECT_EQ(S.C.txt_Conn_Str, c.want);
        EXPECT_EQ(S.C.lbl_Conn_OK_Str, c.want_ok);
        S.options().Save_Settings();
        EXPECT_TRUE(Read_All(t.Ini()).contains(QByteArray("connect_string=") + c.want + "\r\n"));
        EXPECT_TRUE(Read_All(t.Ini()).contains(QByteArray("connect_OK_string=") + c.want_ok + "\r\n"));
    }
}

TEST(LoadSettings, ServentIdentifierIsMadeWhenMissingOrMalformed)
{
    const QString good = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        const char* stored;
        const char* want; // nullptr: a new one
    };
    const Case cases[] = {
        {nullptr, nullptr},
        {"", nullptr},
        {"XYZ", nullptr},
        {"0123456789ABCDEF0123456789ABCDE", nullptr},
        {"0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF"},
        {"0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
    };
    for (const Case& c : cases) {
        Settings_Servent t(c.stored ? Ini_With(QByteArray("clientid128=") + c.stored + "\r\n") : QByteArray());
        t.s->options().Load_Settings();
        const QString id = t.s->settings.clientid128;
        EXPECT_TRUE(Is_Hex_Id(id)) << id.toStdString();
        if (c.want) {
            EXPECT_EQ(id, c.want);
        } else {
            EXPECT_NE(id, good);
        }
    }
}

// ---- Applying ----

TEST(ApplySettings, SharedFoldersHoldingTheSettingsFolderAreDropped)
{
    QTemporaryDir elsewhere;
    Settings_Servent probe;
    const QString settings = probe.dir.path();
    const QString parent = QFileInfo(settings).path();
    const QByteArray shared = (elsewhere.path() + ";" + parent + ";" + settings + "/./;" + settings + "/sub").toUtf8();
    Write_All(probe.Ini(), Ini_With("databasepath=" + shared + "\r\n"));
    probe.s = std::make_unique<Servent>(settings);
    probe.Start();
    Servent& S = *probe.s;
    ASSERT_EQ(S.Recorded().boxes.size(), 1);
    EXPECT_EQ(S.Recorded().boxes[0].title, "Settings Folder in Upload Path");
    EXPECT_TRUE(S.Recorded().boxes[0].text.contains(parent));
    EXPECT_EQ(S.C.txt_SearchPath, elsewhere.path() + ";" + settings + "/sub");
}

TEST(ApplySettings, DownloadFolderInsideASharedFolderIsRefused)
{
    struct Case {
        const char* shared;
        const char* download;
        bool refused;
    };
    const Case cases[] = {
        {"", "/data/dl", false},
        {"/data/share", "/data/dl", false},
        {"/data/share", "/data/share", true},
        {"/music;/data/share", "/data/share/incoming", true},
        {"/music;;/films", "/data/dl", false},
        {"/data/share/", "/data/share", true},     // the same folder written with a trailing separator
        {"/Data/Share", "/data/share/dl", false},  // compared case-sensitively
        {"/data/share", "/data/./share/dl", true}, // compared as the system resolves them
        {"/data/share", "/data/x/../share/dl", true},
        {"/data/share", "/data/shared/dl", false}, // whole names compared, not text
        {"/data/share/dl", "/data/share", false},
        {"/data", "", false},
    };
    for (const Case& c : cases) {
        Settings_Servent t(
            Ini_With(QByteArray("databasepath=") + c.shared + "\r\ndownloadpath=" + c.download + "\r\n"));
        t.Start();
        Servent& S = *t.s;
        if (c.refused) {
            ASSERT_EQ(S.Recorded().boxes.size(), 1) << c.shared << " / " << c.download;
            EXPECT_EQ(S.Recorded().boxes[0].title, "Download Path is also Upload Path");
            EXPECT_EQ(S.Recorded().boxes[0].text,
                      "Your download directory cannot be one of your upload directories, sorry.  This prevents the "
                      "sharing of partially completed files.");
            EXPECT_EQ(S.C.Save_Path, "");
        } else {
            EXPECT_TRUE(S.Recorded().boxes.isEmpty()) << c.shared << " / " << c.download;
            EXPECT_EQ(S.C.Save_Path, c.download);
        }
    }
}

TEST(ApplySettings, ForcedAddressIsTestedBeforeForcingIsOn)
{
    struct Case {
        const char* force;
        const char* address;
        bool forced;
        bool warned;
    };
    const Case cases[] = {
        {"1", "127.0.0.1", true, false},
        {"1", "203.0.113.9", true, false},
        {"1", "1.2.3.256", false, true},
        {"1", "1.2.3", false, true},
        {"1", "", false, true},
        {"1", "1.2.3.x", false, true},
        {"1", "1.2.3.4:6346", false, true},
        {"0", "10.1.2.3", false, false},
    };
    for (const Case& c : cases) {
        Settings_Servent t(Ini_With(QByteArray("force_IP=") + c.force + "\r\nforced_IP=" + c.address + "\r\n"));
        t.Start();
        Servent& S = *t.s;
        EXPECT_EQ(S.C.chk_ForceIP, c.forced) << c.address;
        EXPECT_EQ(S.C.txt_ForcedIP_Enabled, !c.forced) << c.address;
        EXPECT_EQ(S.C.txt_ForcedIP, c.address);
        ASSERT_EQ(S.Recorded().boxes.size(), c.warned ? 1 : 0) << c.address;
        if (c.warned) {
            EXPECT_EQ(S.Recorded().boxes[0].title, "Invalid IP Entered");
            EXPECT_EQ(S.Recorded().boxes[0].text,
                      "The IP entered is not valid, please correct it and try enabling again.");
        }
        // The address is kept in the file also while forcing is off.
        S.options().Save_Settings();
        EXPECT_EQ(Read_Ini_Value("Quorvane", "forced_IP", t.Ini(), "absent"), c.address);
        EXPECT_EQ(Read_Ini_Value("Quorvane", "force_IP", t.Ini(), {}), c.forced ? "1" : "0");
    }
}

TEST(ApplySettings, ControlsTakeTheirValuesThroughTheirHandlers)
{
    Settings_Servent t(Ini_With("conspeed=350\r\nthrottle=900\r\nnum_results=300\r\nsearchmon_num=2\r\n"
                                "scan_all=0\r\nignore_vbs=0\r\nsearch_sort=0,1\r\n"));
    Servent& S = *t.s;
    for (int k = 0; k < 5; ++k)
        S.searches().lv_Monitor.Add_End(QString::number(k), "query");
    t.Start();
    EXPECT_EQ(S.C.cmb_ConSpeed, 2); // "Cable/DSL"
    EXPECT_FALSE(S.C.txt_ConSpeed_Visible);
    EXPECT_EQ(S.C.sld_Throttle, 500); // the slider's own range
    EXPECT_EQ(S.C.txt_Search_Num_To_Return, "300");
    EXPECT_EQ(S.settings.num_results, 300);        // the box refuses it, the loaded value stays
    EXPECT_EQ(S.searches().lv_Monitor.Count(), 2); // the length box trims the monitor
    EXPECT_TRUE(S.C.txt_Ext_Enabled);
    EXPECT_FALSE(S.C.chk_Ignore_VBS);
    EXPECT_TRUE(S.C.chk_Ignore_HTM);
    EXPECT_EQ(S.settings.ignore_htm, 1);
    EXPECT_EQ(S.C.chk_Sort_Search, (std::array<bool, 3>{false, true, false}));
    EXPECT_TRUE(S.searches().lv_Search[1].Sorted());
    EXPECT_EQ(S.searches().lv_Search[0].Columns()[2].header, "Size [bytes]");
    EXPECT_TRUE(S.searches().lv_Search[0].Columns()[2].right);
    EXPECT_FALSE(S.searches().lv_Search[0].Columns()[4].right);
    EXPECT_FALSE(S.catcher().lv_Host_Catcher.Columns()[0].right);
    EXPECT_TRUE(S.catcher().lv_Host_Catcher.Columns()[5].right);
    EXPECT_EQ(S.connections().lv_Connections.Columns()[2].header, "Info  Sent/Recv/Drop");
    EXPECT_EQ(S.downloads().lv_Download.Column_Count(), 5);
    EXPECT_TRUE(S.downloads().lv_Download.Columns()[1].right);
    EXPECT_EQ(S.downloads().lv_Download_Queue.Column_Count(), 3);
}

// ---- Saving ----

struct Minimized_Window : Window_Hooks {
    QString Main_Pos(const QString&) override { return QStringLiteral("min"); }
};

TEST(SaveSettings, ControlTextsAreWrittenAsTypedAndWidthsAsTheyStand)
{
    Settings_Servent t;
    Minimized_Window window;
    t.Start();
    Servent& S = *t.s;
    S.Set_Window(&window);
    S.C.txt_Port = "not a port";
    S.C.txt_MaxUL = " 3 ";
    S.C.chk_Sort_Search = {true, false, false};
    S.C.Current_View = 5;
    S.searches().lv_Search[0].Set_Column_Width(0, 123.25);
    S.searches().lv_Search[1].Set_Column_Width(0, 999); // only the first search list is saved
    S.uploads().lv_Upload.Set_Column_Width(4, 80);
    S.options().Save_Settings();
    const QString ini = t.Ini();
    EXPECT_EQ(Read_Ini_Value("Quorvane", "port", ini, {}), "not a port");
    EXPECT_EQ(Read_All(ini).count("maxul= 3 \r\n"), 1);
    EXPECT_EQ(Read_Ini_Value("Quorvane", "search_sort", ini, {}), "1,0,0");
    EXPECT_EQ(Read_Ini_Value("Quorvane", "SelectedWnd", ini, {}), "5");
    EXPECT_EQ(Read_Ini_Value("Quorvane", "Search_LV", ini, {}), "123.25;60;97;79;94");
    EXPECT_EQ(Read_Ini_Value("Quorvane", "Upload_LV", ini, {}), "143;114;121;83;80");
    EXPECT_EQ(Read_Ini_Value("Quorvane", "Main_Pos", ini, {}), "min");

    // The next run keeps what was typed in place of the port, and the listening port its default.
    Settings_Servent next(Read_All(ini));
    next.Start();
    EXPECT_EQ(next.s->C.txt_Port, "6355");
    EXPECT_EQ(next.s->searches().lv_Search[2].Columns()[0].width, 123.25);
}

TEST(SaveSettings, SettingsFileThatCannotBeReadIsLeftAlone)
{
    Settings_Servent t;
    ASSERT_TRUE(QDir().mkdir(t.Ini()));
    t.Start(); // loads defaults
    t.s->options().Save_Settings();
    EXPECT_TRUE(QFileInfo(t.Ini()).isDir());
    EXPECT_EQ(t.s->settings.port, 6355);
}

TEST(SaveSettings, WholeRunThroughStartAndShutdown)
{
    test::Test_Servent ts({{"SelectedWnd", "3"}, {"throttle", "25"}});
    ts.Start();
    ts.s->Form_Unload();
    const QString ini = ts.Path("quorvane.ini");
    EXPECT_EQ(Read_Ini_Value("Quorvane", "version", ini, {}), "0700");
    EXPECT_EQ(Read_Ini_Value("Quorvane", "SelectedWnd", ini, {}), "3");
    EXPECT_EQ(Read_Ini_Value("Quorvane", "throttle", ini, {}), "25");
    EXPECT_EQ(Read_Ini_Value("Quorvane", "port", ini, {}), QString::number(ts.port));
    EXPECT_EQ(Section_Lines(Read_All(ini), "Quorvane").size(), int(std::size(First_Run_File)));
}
