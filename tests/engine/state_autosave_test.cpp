// The state file kept while the servent runs: download-queue changes saved a
// moment later in one write, everything saved on a period, and a program
// killed without its shutdown getting its queue back.
#include "program_run.h"
#include "settings/state_autosave.h"

#include <QDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Location = QStringLiteral("127.0.0.1:1:5:00112233445566778899AABBCCDDEEFF:0");

struct Autosave_Servent {
    QTemporaryDir dir;
    Servent s{dir.path()};
    Autosave_Servent()
    {
        s.options().Set_Table_Columns();
        s.downloads().maxdl = 0;
    }
    QByteArray File() const { return Read_All(s.files().Net_Path()); }
    void Queue(const QString& name)
    {
        s.downloads().lv_Download_Queue.Add_End(name, name);
        s.downloads().lv_Download_Queue.Set_Sub(name, 2, Location);
    }
};

} // namespace

TEST(StateAutosave, QueueChangesAreSavedTogetherAMomentLater)
{
    Autosave_Servent t;
    State_Autosave autosave(t.s, 100, 600000);
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        t.Queue(name);
    EXPECT_FALSE(QFile::exists(t.s.files().Net_Path())); // not at once: a burst is one save
    ASSERT_TRUE(Wait_Until([&] { return t.File().contains("c.mp3"); }));
    Pump(300);
    EXPECT_EQ(autosave.Saves(), 1);
    EXPECT_EQ(t.File(),
              ("DONE\r\na.mp3:" + Location + "\r\nb.mp3:" + Location + "\r\nc.mp3:" + Location + "\r\n").toLatin1());

    // A download's progress is not saved; its completion (it leaves the file) is.
    t.s.downloads().lv_Download.Add_End("d.mp3", "d.mp3");
    t.s.downloads().lv_Download.Set_Sub("d.mp3", 3, Location);
    ASSERT_TRUE(Wait_Until([&] { return t.File().contains("d.mp3"); }));
    const int saves = autosave.Saves();
    for (int k = 0; k < 20; ++k)
        t.s.downloads().lv_Download.Set_Sub("d.mp3", 2, "Rem: 0:" + QString::number(k));
    Pump(300);
    EXPECT_EQ(autosave.Saves(), saves);
    t.s.downloads().lv_Download.Set_Sub("d.mp3", 2, "Complete");
    EXPECT_TRUE(Wait_Until([&] { return !t.File().contains("d.mp3"); }));
    // The same for a download whose content was checked.
    t.s.downloads().lv_Download.Add_End("e.mp3", "e.mp3");
    t.s.downloads().lv_Download.Set_Sub("e.mp3", 3, Location);
    ASSERT_TRUE(Wait_Until([&] { return t.File().contains("e.mp3"); }));
    t.s.downloads().lv_Download.Set_Sub("e.mp3", 2, "Complete, SHA-1 verified");
    EXPECT_TRUE(Wait_Until([&] { return !t.File().contains("e.mp3"); }));

    // Once the shutdown has begun, the shutdown's own save is the last.
    t.s.Shutting_Down = true;
    t.Queue("late.mp3");
    Pump(300);
    EXPECT_FALSE(t.File().contains("late.mp3"));
}

TEST(StateAutosave, HostsAreSavedOnThePeriodWithoutAnyChange)
{
    Autosave_Servent t;
    State_Autosave autosave(t.s, 100, 200);
    t.s.catcher().lv_Host_Catcher.Add_End("127.0.0.1:7001", "127.0.0.1:7001");
    EXPECT_TRUE(Wait_Until([&] { return t.File() == "127.0.0.1:7001\r\nDONE\r\n"; }));
}

namespace {

// Connects to the program as the uploader of a push download: "GIV", then
// the program's request for the file comes back on the same connection.
QByteArray Giv_Once(int port, const char* name)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s.waitForConnected(5000))
        return {};
    s.write(QByteArray("GIV 7:00112233445566778899AABBCCDDEEFF/") + name + "\n\n");
    QByteArray request;
    Wait_Until(
        [&] {
            request += s.readAll();
            return request.contains("\r\n\r\n") || s.state() != QAbstractSocket::ConnectedState;
        },
        5000);
    if (!request.contains("\r\n\r\n"))
        return {};
    // Not found: the download ends and the next one leaves the queue.
    s.write("HTTP 404\r\nFile Not Found\r\n\r\n");
    s.flush();
    Pump(200);
    return request;
}

// The program may still be starting (its port opens before the queue is
// taken up): a GIV for a download not yet waiting is dropped, and tried again.
QByteArray Giv(int port, const char* name)
{
    QByteArray request;
    Wait_Until([&] { return !(request = Giv_Once(port, name)).isEmpty(); }, 20000);
    return request;
}

} // namespace

TEST(StateAutosave, KilledProgramGetsItsQueueBack)
{
    Program_Folder f;
    QDir().mkpath(f.Path("downloads"));
    f.Set("maxdl", "1");
    f.Set("downloadpath", f.Path("downloads"));
    // Written by hand with LF line ends: the program's own saves end lines
    // with CR LF. The uploader's address is private, so each download waits
    // for the uploader to connect (push); the first is started as it is queued.
    const QByteArray at = "127.0.0.1:1:7:00112233445566778899AABBCCDDEEFF:0";
    Write_All(f.Path("quorvane.net"), "DONE\nfirst.mp3:" + at + "\nsecond.mp3:" + at + "\nthird.mp3:" + at + "\n");

    auto p = f.Start();
    ASSERT_TRUE(Wait_Until([&] { return Accepts(f.port); }, 20000));
    EXPECT_TRUE(Giv(f.port, "first.mp3").startsWith("GET /get/7/first.mp3 "));
    ASSERT_TRUE(Wait_Until([&] { return Read_All(f.Path("quorvane.net")).contains("\r\n"); }, 20000))
        << p->readAllStandardError().constData();
    ::kill(pid_t(p->processId()), SIGKILL);
    ASSERT_TRUE(Ends(*p));
    const QByteArray saved = Read_All(f.Path("quorvane.net"));
    for (const char* name : {"first.mp3", "second.mp3", "third.mp3"})
        EXPECT_TRUE(saved.contains(name)) << name << "\n" << saved.constData();

    // The next start (its lock left by the killed copy is taken over) has
    // the queue: the download taken up first (the one that came next) waits for its uploader.
    auto again = f.Start();
    ASSERT_TRUE(Wait_Until([&] { return Accepts(f.port); }, 20000)) << again->readAllStandardError().constData();
    EXPECT_TRUE(Giv(f.port, "third.mp3").startsWith("GET /get/7/third.mp3 "));
    again->terminate();
    ASSERT_TRUE(Ends(*again));
    EXPECT_EQ(again->exitCode(), 0);
}
