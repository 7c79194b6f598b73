// The state file: hosts and unfinished downloads across a restart, and files
// that are missing, damaged, enormous or cannot be written.
#include "engine/servent.h"
#include "settings/state_reader.h"
#include "support/servent_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// A servent in a temp folder whose tables have their columns; downloads it
// queues stay in the queue (no download slot).
struct State_Servent {
    QTemporaryDir dir;
    std::unique_ptr<Servent> s;
    State_Servent() { Reopen(); }
    void Reopen()
    {
        s = std::make_unique<Servent>(dir.path());
        s->options().Set_Table_Columns();
        s->downloads().maxdl = 0;
        s->C.txt_MaxDL = "0";
    }
    QString Net() const { return dir.filePath(QStringLiteral("quorvane.net")); }
};

void Add_Download(ListTable& t, const QString& name, const QString& status, const QString& location)
{
    t.Add_End(name, name);
    t.Set_Sub(name, 1, "1000");
    t.Set_Sub(name, 2, status);
    t.Set_Sub(name, 3, location);
}

void Add_Queued(ListTable& t, const QString& name, const QString& location)
{
    t.Add_End(name, name);
    t.Set_Sub(name, 1, "2000");
    t.Set_Sub(name, 2, location);
}

QStringList Texts(const ListTable& t)
{
    QStringList out;
    for (int r = 1; r <= t.Count(); ++r)
        out.push_back(t.Text(r));
    return out;
}

const QString Location = QStringLiteral("127.0.0.1:1:5:00112233445566778899AABBCCDDEEFF:0");

} // namespace

TEST(StateFile, HostsAndUnfinishedDownloadsSurviveARestart)
{
    State_Servent t;
    Servent& S = *t.s;
    S.connections().lv_Connections.Add_End("c1", "127.0.0.1:6001");
    S.connections().lv_Connections.Add_End("c2", "127.0.0.1:6002");
    S.catcher().lv_Host_Catcher.Add_End("127.0.0.1:6002", "127.0.0.1:6002"); // connected and caught
    S.catcher().lv_Host_Catcher.Set_Sub("127.0.0.1:6002", 1, "12");
    S.catcher().lv_Host_Catcher.Add_End("127.0.0.1:6003", "127.0.0.1:6003");
    Add_Download(S.downloads().lv_Download, "done.mp3", "Complete", Location);
    Add_Download(S.downloads().lv_Download, "checked.mp3", "Complete, SHA-1 verified", Location);
    Add_Download(S.downloads().lv_Download, "broken.mp3", "Error - Connection refused", Location);
    Add_Download(S.downloads().lv_Download, "stopped.mp3", "Aborted", Location);
    Add_Download(S.downloads().lv_Download, "a:b.mp3", "Rem: 0:12", Location);
    Add_Queued(S.downloads().lv_Download_Queue, "next.mp3", Location);
    S.options().Save_State_File();
    EXPECT_EQ(Read_All(t.Net()), ("127.0.0.1:6001\r\n127.0.0.1:6002\r\n127.0.0.1:6002\r\n127.0.0.1:6003\r\nDONE\r\n"
                                  "broken.mp3:" +
                                  Location + "\r\nstopped.mp3:" + Location + "\r\na:b.mp3:" + Location +
                                  "\r\nnext.mp3:" + Location + "\r\n")
                                     .toLatin1());

    t.Reopen();
    Servent& N = *t.s;
    N.options().Load_State_File();
    EXPECT_EQ(Texts(N.catcher().lv_Host_Catcher), QStringList({"127.0.0.1:6001", "127.0.0.1:6002", "127.0.0.1:6003"}));
    for (int r = 1; r <= N.catcher().lv_Host_Catcher.Count(); ++r) {
        EXPECT_EQ(N.catcher().lv_Host_Catcher.Key(r), N.catcher().lv_Host_Catcher.Text(r));
        EXPECT_EQ(N.catcher().lv_Host_Catcher.Sub(r, 1), "     ");
        EXPECT_EQ(N.catcher().lv_Host_Catcher.Sub(r, 2), "        ");
        for (int n = 3; n <= 5; ++n)
            EXPECT_EQ(N.catcher().lv_Host_Catcher.Sub(r, n), "   ");
    }
    EXPECT_EQ(N.downloads().Pending_Downloads, "broken.mp3:" + Location + "|stopped.mp3:" + Location +
                                                   "|a:b.mp3:" + Location + "|next.mp3:" + Location + "|");

    // Queued again at the end of the start-up, with the size still to be learnt.
    N.downloads().Queue_Pending_Downloads();
    EXPECT_EQ(Texts(N.downloads().lv_Download_Queue),
              QStringList({"broken.mp3", "stopped.mp3", "a:b.mp3", "next.mp3"}));
    for (int r = 1; r <= N.downloads().lv_Download_Queue.Count(); ++r) {
        EXPECT_EQ(N.downloads().lv_Download_Queue.Sub(r, 1), "999");
        EXPECT_EQ(N.downloads().lv_Download_Queue.Sub(r, 2), Location);
    }
}

TEST(StateFile, PendingEntriesAreSplitAtTheColonBeforeTheLocation)
{
    struct Case {
        const char* line;
        const char* name; // nullptr: nothing queued
        const char* location;
    };
    const std::string loc = Location.toStdString();
    const Case cases[] = {
        {"song.mp3:127.0.0.1:1:5:00112233445566778899AABBCCDDEEFF:0", "song.mp3", loc.c_str()},
        {"a:b:c.mp3:127.0.0.1:1:5:00112233445566778899AABBCCDDEEFF:0", "a:b:c.mp3", loc.c_str()},
        {"short:somewhere", "short", "somewhere"}, // no location of five fields: the first colon
        {"x:", "x", ""},
        {"", nullptr, nullptr},
        {"no colon at all", nullptr, nullptr},
        {":127.0.0.1:1:5:00112233445566778899AABBCCDDEEFF:0", nullptr, nullptr}, // no name
        // Escaped lines; one with a colon is today's kind of line.
        {"%download a%0Ab%7C x%3Ay", "a\nb|", "x:y"},
        {"%download a%0Ab x%3Ay a_b%2Epart", "a\nb", "x:y"},
        {"%download %ZZ x", nullptr, nullptr},
        {"%download a% x", nullptr, nullptr},
        {"%download a%4 x", nullptr, nullptr},
        {"%download a.b x", nullptr, nullptr},
        {"%download a", nullptr, nullptr},
        {"%download a b c d", nullptr, nullptr},
        {"%download  x", nullptr, nullptr},
        {"%download a:b c", "%download a", "b c"},
    };
    for (const Case& c : cases) {
        State_Servent t;
        Write_All(t.Net(), QByteArray("DONE\r\n") + c.line + "\r\n");
        t.s->options().Load_State_File();
        t.s->downloads().Queue_Pending_Downloads();
        const ListTable& q = t.s->downloads().lv_Download_Queue;
        if (!c.name) {
            EXPECT_EQ(q.Count(), 0) << c.line;
            continue;
        }
        ASSERT_EQ(q.Count(), 1) << c.line;
        EXPECT_EQ(q.Text(1), c.name);
        EXPECT_EQ(q.Sub(1, 2), c.location);
    }
}

TEST(StateFile, EveryCharacterOfAQueuedNameSurvivesARestart)
{
    // Names as peers send them: the entry separator of the pending list, the
    // colon of the location, escape-like characters and bytes above 127.
    const QStringList names = {
        "a|b.mp3",
        "|lead.mp3",
        "trail.mp3|",
        "two||bars|:colon.mp3",
        "%7C\\|%.mp3",
        QString::fromLatin1("\xE9t\xE9|\xFF\x01.mp3"),
        // Outside Latin-1, and Latin-1 text whose bytes would read as UTF-8.
        QString::fromUtf8("caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
                          "code \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.mp3"),
        QString::fromLatin1("\xC3\xA9.mp3"),
        // Line breaks, escaped on a line of their own, and a name that
        // begins like such a line but is written as today's.
        "two\r\nlines.mp3",
        "\nlead|%0A.mp3",
        "trail\r",
        "%download a b",
    };
    State_Servent t;
    for (const QString& name : names)
        Add_Queued(t.s->downloads().lv_Download_Queue, name, Location);
    t.s->options().Save_State_File();
    // The file keeps the names as they are: older readers see the same lines.
    const QByteArray file = Read_All(t.Net());
    EXPECT_TRUE(file.contains(("\r\na|b.mp3:" + Location + "\r\n").toLatin1()));
    EXPECT_TRUE(file.contains(("\r\n%download a b:" + Location + "\r\n").toLatin1()));
    EXPECT_TRUE(file.contains("\r\n%download two%0D%0Alines%2Emp3 127%2E0%2E0%2E1%3A1%3A5%3A"));

    t.Reopen();
    t.s->options().Load_State_File();
    t.s->downloads().Queue_Pending_Downloads();
    EXPECT_EQ(Texts(t.s->downloads().lv_Download_Queue), names);
    for (int r = 1; r <= t.s->downloads().lv_Download_Queue.Count(); ++r)
        EXPECT_EQ(t.s->downloads().lv_Download_Queue.Sub(r, 2), Location);
}

// A download keeps its partial file across a restart; an entry an older
// version wrote (no partial file named) resumes into the file of its name.
TEST(StateFile, ADownloadKeepsItsOwnPartialFile)
{
    QTemporaryDir downloads;
    State_Servent t;
    t.s->C.Save_Path = downloads.path();
    Write_All(downloads.filePath("taken.mp3"), "a finished file of another download");
    t.s->downloads().Queue_Download("new.mp3", 1000, Location);
    t.s->downloads().Queue_Download("taken.mp3", 1000, Location);
    t.s->options().Save_State_File();
    EXPECT_EQ(Read_All(t.Net()), ("DONE\r\nnew.mp3:" + Location + "\r\nnew.mp3.part\r\ntaken.mp3:" + Location +
                                  "\r\ntaken (1).mp3.part\r\n")
                                     .toLatin1());

    // Read back beside an older entry and lines that name no partial file of
    // a download.
    QByteArray file = Read_All(t.Net());
    file += "old.mp3:" + Location.toLatin1() + "\r\nstray line\r\nx.part\r\n";
    Write_All(t.Net(), file);
    t.Reopen();
    t.s->C.Save_Path = downloads.path();
    t.s->options().Load_State_File();
    t.s->downloads().Queue_Pending_Downloads();
    EXPECT_EQ(Texts(t.s->downloads().lv_Download_Queue), QStringList({"new.mp3", "taken.mp3", "old.mp3"}));
    const auto& files = t.s->downloads().store().Download_Files;
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files["new.mp3"].part, "new.mp3.part");
    EXPECT_EQ(files["new.mp3"].final_name, "new.mp3");
    EXPECT_EQ(files["taken.mp3"].part, "taken (1).mp3.part");
    EXPECT_EQ(files["taken.mp3"].final_name, "taken (1).mp3");
    EXPECT_EQ(files["old.mp3"].part, "old.mp3");
    EXPECT_EQ(t.s->downloads().store().Part_Path("old.mp3"), downloads.filePath("old.mp3"));
}

TEST(StateFile, LinesThatWouldBreakTheFileAreNotWritten)
{
    State_Servent t;
    Servent& S = *t.s;
    S.connections().lv_Connections.Add_End("typed", "DONE"); // typed into the connection box
    S.connections().lv_Connections.Add_End("empty", "");
    S.connections().lv_Connections.Add_End("broken", "127.0.0.1:1\r\n");
    S.catcher().lv_Host_Catcher.Add_End("127.0.0.1:7000", "127.0.0.1:7000");
    Add_Queued(S.downloads().lv_Download_Queue, "ok.mp3", Location);
    S.options().Save_State_File();
    EXPECT_EQ(Read_All(t.Net()), ("127.0.0.1:7000\r\nDONE\r\nok.mp3:" + Location + "\r\n").toLatin1());
}

// A download whose name holds a line break keeps its partial file, named
// with "_" in the break's place, across a restart.
TEST(StateFile, ANameWithALineBreakKeepsItsPartialFile)
{
    QTemporaryDir downloads;
    State_Servent t;
    t.s->C.Save_Path = downloads.path();
    const QString name = QStringLiteral("line\nbreak.mp3");
    t.s->downloads().Queue_Download(name, 1000, Location);
    ASSERT_EQ(t.s->downloads().store().Download_Files[name].part, "line_break.mp3.part");
    t.s->options().Save_State_File();
    EXPECT_EQ(Read_All(t.Net()), "DONE\r\n%download line%0Abreak%2Emp3 " + QUrl::toPercentEncoding(Location, {}, ".") +
                                     " line_break%2Emp3%2Epart\r\n");

    t.Reopen();
    t.s->C.Save_Path = downloads.path();
    t.s->options().Load_State_File();
    t.s->downloads().Queue_Pending_Downloads();
    EXPECT_EQ(Texts(t.s->downloads().lv_Download_Queue), QStringList{name});
    EXPECT_EQ(t.s->downloads().lv_Download_Queue.Sub(1, 2), Location);
    EXPECT_EQ(t.s->downloads().store().Download_Files[name].part, "line_break.mp3.part");
    EXPECT_EQ(t.s->downloads().store().Download_Files[name].final_name, "line_break.mp3");
}

// A state file of an older version may name partial files no download may
// open: a NUL that cuts the name short of ".part" on the disk, a path, a
// hidden name. Those entries are left out, all told in one message; the
// others load, and an older entry whose own name is not safe starts again in
// a file of its own.
TEST(StateFile, EntriesNamingFilesOutsideTheRulesAreLeftOutWithAMessage)
{
    QTemporaryDir downloads;
    Write_All(downloads.filePath(".bashrc"), "the user's own");
    const QByteArray loc = Location.toLatin1();
    const QByteArray file = "DONE\r\n"
                            "good.mp3:" +
                            loc +
                            "\r\ngood.mp3.part\r\n"
                            "evil:" +
                            loc + "\r\n.bashrc" + QByteArray(1, '\0') +
                            ".part\r\n"
                            "up:" +
                            loc +
                            "\r\n../../x.part\r\n"
                            "..:" +
                            loc +
                            "\r\n"
                            "%download esc " +
                            QUrl::toPercentEncoding(Location, {}, ".") +
                            " %2Ehidden%2Epart\r\n"
                            "old.mp3:" +
                            loc + "\r\n";
    State_Servent t;
    t.s->C.Save_Path = downloads.path();
    Write_All(t.Net(), file);
    t.s->options().Load_State_File();
    t.s->downloads().Queue_Pending_Downloads();
    EXPECT_EQ(Texts(t.s->downloads().lv_Download_Queue), QStringList({"good.mp3", "..", "old.mp3"}));
    EXPECT_EQ(t.s->downloads().store().Download_Files["good.mp3"].part, "good.mp3.part");
    EXPECT_EQ(t.s->downloads().store().Download_Files[".."].part, "_..part");
    EXPECT_EQ(t.s->downloads().store().Download_Files["old.mp3"].part, "old.mp3");
    ASSERT_EQ(t.s->Recorded().boxes.size(), 1);
    EXPECT_EQ(t.s->Recorded().boxes[0].title, "Unfinished Downloads");
    EXPECT_TRUE(t.s->Recorded().boxes[0].text.startsWith("3 unfinished download(s) of the last run were left out"));
    EXPECT_TRUE(t.s->Recorded().boxes[0].text.endsWith("\r\nevil\r\nup\r\nesc"))
        << t.s->Recorded().boxes[0].text.toStdString();
    EXPECT_EQ(Read_All(downloads.filePath(".bashrc")), "the user's own");
    // The next save keeps only what loaded.
    t.s->options().Save_State_File();
    EXPECT_EQ(Read_All(t.Net()),
              "DONE\r\ngood.mp3:" + loc + "\r\ngood.mp3.part\r\n..:" + loc + "\r\n_..part\r\nold.mp3:" + loc + "\r\n");
}

// A save that fails says so once, naming the file and the cause; the saves
// after it try again, and a later failure is told again.
TEST(StateFile, ASaveThatFailsIsToldOnceAndTriedAgain)
{
    State_Servent t;
    Servent& S = *t.s;
    const auto boxes = [&] { return S.Recorded().boxes.size(); };
    S.catcher().lv_Host_Catcher.Add_End("127.0.0.1:1", "127.0.0.1:1");
    ASSERT_TRUE(QDir().mkdir(t.Net())); // a folder in the file's place
    S.options().Save_State_File();
    S.options().Save_State_File();
    ASSERT_EQ(boxes(), 1);
    EXPECT_EQ(S.Recorded().boxes[0].title, "Save Failed");
    const QString text = S.Recorded().boxes[0].text;
    EXPECT_TRUE(text.startsWith("The download queue and the known hosts could not be saved in " + t.Net() + ": "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(". The file keeps what it held before. The next save tries again."))
        << text.toStdString();

    ASSERT_TRUE(QDir().rmdir(t.Net()));
    S.options().Save_State_File();
    EXPECT_EQ(Read_All(t.Net()), "127.0.0.1:1\r\nDONE\r\n");
    EXPECT_EQ(boxes(), 1);
    ASSERT_TRUE(QFile::remove(t.Net()));
    ASSERT_TRUE(QDir().mkdir(t.Net()));
    S.options().Save_State_File();
    EXPECT_EQ(boxes(), 2);

    // The settings at exit: told once, without a next save to promise.
    const QString ini = t.dir.filePath("quorvane.ini");
    ASSERT_TRUE(QDir().mkdir(ini));
    S.Shutting_Down = true;
    S.options().Save_Settings();
    S.options().Save_Settings();
    ASSERT_EQ(boxes(), 3);
    EXPECT_TRUE(S.Recorded().boxes[2].text.startsWith("The settings could not be saved in " + ini + ": "));
    EXPECT_TRUE(S.Recorded().boxes[2].text.endsWith(". The file keeps what it held before."));
}

// A file an older version wrote (no partial files, a name with "|", Latin-1
// bytes) loads as it did, and is written back byte for byte.
TEST(StateFile, AnOlderFileLoadsUnchanged)
{
    const QByteArray older = "127.0.0.1:6346\r\n10.0.0.2:6347\r\nDONE\r\n"
                             "song.mp3:10.0.0.2:6347:12:00112233445566778899AABBCCDDEEFF:3\r\n"
                             "a|b.mp3:10.0.0.2:6347:13:00112233445566778899AABBCCDDEEFF:3\r\n"
                             "caf\xE9 100%.mp3:10.0.0.2:6347:14:00112233445566778899AABBCCDDEEFF:3\r\n";
    QTemporaryDir downloads;
    State_Servent t;
    t.s->C.Save_Path = downloads.path();
    Write_All(t.Net(), older);
    t.s->options().Load_State_File();
    t.s->downloads().Queue_Pending_Downloads();
    EXPECT_EQ(Texts(t.s->catcher().lv_Host_Catcher), QStringList({"127.0.0.1:6346", "10.0.0.2:6347"}));
    EXPECT_EQ(Texts(t.s->downloads().lv_Download_Queue),
              QStringList({"song.mp3", "a|b.mp3", QString::fromLatin1("caf\xE9 100%.mp3")}));
    EXPECT_EQ(t.s->downloads().store().Download_Files["song.mp3"].part, "song.mp3");
    t.s->options().Save_State_File();
    EXPECT_EQ(Read_All(t.Net()), older);
}

TEST(StateFile, DamagedFilesAreReadAsFarAsTheyMakeSense)
{
    struct Case {
        const char* name;
        QByteArray file;
        QStringList hosts;
        QString pending;
    };
    QByteArray garbage(4096, '\0');
    QRandomGenerator rng(7);
    for (char& b : garbage)
        b = char(rng.bounded(256));
    const Case cases[] = {
        {"empty", "", {}, ""},
        {"no DONE line: hosts only", "127.0.0.1:1\r\nx.mp3:loc\r\n", {"127.0.0.1:1", "x.mp3:loc"}, ""},
        {"cut in the middle of a line", "127.0.0.1:1\r\nDONE\r\na.mp3:l", {"127.0.0.1:1"}, "a.mp3:l|"},
        {"LF line ends", "127.0.0.1:1\nDONE\na.mp3:l\n", {"127.0.0.1:1"}, "a.mp3:l|"},
        {"blank and control lines", "\r\n\x01\x02\r\n127.0.0.1:2\r\nDONE\r\n\r\n", {"127.0.0.1:2"}, "|"},
        {"DONE with a blank is a host", "DONE \r\n", {"DONE "}, ""},
        {"second DONE is a download line", "DONE\r\nDONE\r\n", {}, "DONE|"},
        {"overlong host line", QByteArray(300, 'h') + "\r\n", {}, ""},
        {"binary garbage", garbage, {}, {}},
    };
    for (const Case& c : cases) {
        State_Servent t;
        Write_All(t.Net(), c.file);
        t.s->options().Load_State_File();
        t.s->downloads().Queue_Pending_Downloads();
        if (QLatin1String(c.name) == QLatin1String("binary garbage")) {
            for (const QString& host : Texts(t.s->catcher().lv_Host_Catcher))
                for (QChar ch : host)
                    EXPECT_GE(ch.unicode(), 32);
        } else {
            EXPECT_EQ(Texts(t.s->catcher().lv_Host_Catcher), c.hosts) << c.name;
            EXPECT_EQ(t.s->downloads().Pending_Downloads, c.pending) << c.name;
        }
        EXPECT_EQ(Read_All(t.Net()), c.file) << c.name; // reading never changes the file
    }
}

TEST(StateFile, BytesInMemoryReadAsTheFileWithThemReads)
{
    const State_File_Contents c =
        Read_State("127.0.0.1:1\r\n\x01\r\n127.0.0.1:1\r\nDONE\r\na|b.mp3:" + Location.toLatin1() + "\r\nno colon\r\n");
    EXPECT_EQ(c.hosts, QStringList({"127.0.0.1:1", "127.0.0.1:1"})); // repeats are the table's to merge
    const QList<Pending_Entry> entries = Pending_Entries(c.pending);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, "a|b.mp3");
    EXPECT_EQ(entries[0].location, Location);

    // Exactly the limit: the line cut by it is dropped, the whole ones count.
    const QByteArray line = QByteArray(100, 'x') + ".mp3:" + Location.toLatin1() + "\r\n";
    QByteArray big = "DONE\r\n";
    while (big.size() < Max_State_Bytes)
        big += line;
    EXPECT_EQ(Pending_Entries(Read_State(big).pending).size(), (Max_State_Bytes - 6) / line.size());
}

TEST(StateFile, EnormousFileIsReadOnlyInPartAndLeftUnchanged)
{
    State_Servent t;
    {
        QFile f(t.Net());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block;
        for (int k = 0; k < 1000; ++k)
            block += "127.0.0.1:" + QByteArray::number(10000 + k) + "\r\n";
        for (int k = 0; k < 1500; ++k) // about 24 MB of repeated hosts
            f.write(block);
        f.write(QByteArray(4 * 1024 * 1024, 'z')); // and a line with no end
    }
    const QByteArray before = QCryptographicHash::hash(Read_All(t.Net()), QCryptographicHash::Sha1);
    t.s->options().Load_State_File();
    EXPECT_EQ(t.s->catcher().lv_Host_Catcher.Count(), 1000); // the same thousand hosts, once each
    EXPECT_EQ(QCryptographicHash::hash(Read_All(t.Net()), QCryptographicHash::Sha1), before);

    State_Servent one_line;
    Write_All(one_line.Net(), QByteArray(10 * 1024 * 1024, 'A'));
    one_line.s->options().Load_State_File();
    EXPECT_EQ(one_line.s->catcher().lv_Host_Catcher.Count(), 0);
}

TEST(StateFile, FileThatCannotBeCreatedBreaksNothingElse)
{
    State_Servent t;
    ASSERT_TRUE(QDir().mkdir(t.Net())); // a folder in the file's place
    t.s->catcher().lv_Host_Catcher.Add_End("127.0.0.1:1", "127.0.0.1:1");
    t.s->options().Save_State_File();
    EXPECT_TRUE(QFileInfo(t.Net()).isDir());
    t.s->options().Load_State_File();
    EXPECT_EQ(t.s->catcher().lv_Host_Catcher.Count(), 1);

    // Through the shutdown: the settings are written, the state file is not.
    test::Test_Servent ts;
    ASSERT_TRUE(QDir().mkdir(ts.Path("quorvane.net")));
    ts.Start();
    ts.s->Form_Unload();
    EXPECT_TRUE(QFileInfo(ts.Path("quorvane.ini")).size() > 0);
    EXPECT_TRUE(QFileInfo(ts.Path("quorvane.net")).isDir());
}

TEST(StateFile, NoFileMeansAnEmptyCatcherAndNothingPending)
{
    State_Servent t;
    t.s->options().Load_State_File();
    t.s->downloads().Queue_Pending_Downloads();
    EXPECT_EQ(t.s->catcher().lv_Host_Catcher.Count(), 0);
    EXPECT_EQ(t.s->downloads().Pending_Downloads, "");
    EXPECT_EQ(t.s->downloads().lv_Download_Queue.Count(), 0);
}

TEST(StateFile, HostsBeyondTheCatcherCapacityAreAllLoaded)
{
    State_Servent t;
    t.s->settings.host_count = 2;
    Write_All(t.Net(), "127.0.0.1:1\r\n127.0.0.1:2\r\n127.0.0.1:3\r\nDONE\r\n");
    t.s->options().Load_State_File();
    EXPECT_EQ(t.s->catcher().lv_Host_Catcher.Count(), 3);
}
