// Complete servents moving files: a push download over a peer connection on
// 127.0.0.1, a download cut short by the uploader and resumed, and a direct
// download between two network namespaces of the test's own, joined by a veth
// pair and holding public-looking test addresses (198.18.0.0/15, the range set
// aside for benchmark tests), so that the downloader connects directly.
#include "support/servent_fixture.h"

#include "transfers/format.h"
#include "transfers/transfer_pause.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

QByteArray Content(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int k = 0; k < n; ++k)
        b[k] = char((k * 31 + k / 1000) % 256);
    return b;
}

QByteArray Read_File(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Two servents: A shares one file, B downloads into its own folder.
struct Pair {
    QTemporaryDir share, downloads;
    QString name;
    QByteArray file;
    std::unique_ptr<Test_Servent> A, B;
    int a_port = 0; // A listens here

    explicit Pair(const QString& a_address = QStringLiteral("127.0.0.1"), const QString& file_name = "clip.mp3",
                  int size = 300000)
        : name(file_name), file(Content(size))
    {
        QFile f(share.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(file);
        f.close();
        A = std::make_unique<Test_Servent>(
            QMap<QString, QString>{{"databasepath", share.path()}, {"forced_IP", a_address}});
        a_port = A->port;
        B = std::make_unique<Test_Servent>(QMap<QString, QString>{{"downloadpath", downloads.path()}});
    }
    Servent& a() { return *A->s; }
    Servent& b() { return *B->s; }
    // Where B finds A's file: A's address and port, index 1, A's identifier.
    QString Location(const QString& address, int port) const
    {
        return address + u':' + QString::number(port) + QStringLiteral(":1:") + A->s->settings.clientid128 +
               QStringLiteral(":0");
    }
    QString Status() { return b().downloads().lv_Download.Sub(name, Col_Status); }
    QString In_Downloads(const QString& file_name) const { return QDir(downloads.path()).filePath(file_name); }
    QByteArray Downloaded() { return Read_File(In_Downloads(name)); }
    QByteArray Partial() { return Read_File(In_Downloads(name + ".part")); }
    // B starts again in its folder, with the settings and the state file it
    // saved when it quit.
    void Restart_B()
    {
        b().Form_Unload();
        B->s = std::make_unique<Servent>(B->dir.path());
        b().C.txt_New_Connection.clear();
        B->Start();
    }
};

// B holds a peer connection to A, on which its pushes travel.
void Connect_B_To_A(Pair& p)
{
    const QString a = QStringLiteral("127.0.0.1:") + QString::number(p.a_port);
    const int before = p.a().connections().Incoming_Count;
    p.b().connections().Add_Connections_Text(a);
    ASSERT_TRUE(Wait_Until([&] { return p.a().connections().Incoming_Count == before + 1; }));
    ASSERT_TRUE(Wait_Until([&] {
        const int row = p.b().connections().lv_Connections.Find(a);
        return row && p.b().connections().lv_Connections.Sub(row, 2) == QLatin1String("Connected");
    }));
}

} // namespace

TEST(Transfers, PushDownloadBetweenTwoServents)
{
    Pair p;
    p.A->Start();
    p.B->Start();
    ASSERT_EQ(p.a().Library.Count(), 1);
    ASSERT_EQ(p.b().C.Save_Path, p.downloads.path());
    p.a().uploads().Set_sld_Throttle(5);
    Connect_B_To_A(p);

    // A's address is private: B asks A through the network to connect back.
    p.b().downloads().Queue_Download("clip.mp3", 300000, p.Location("127.0.0.1", p.a_port));
    EXPECT_EQ(p.Status(), "Requesting Push");
    EXPECT_EQ(p.b().downloads().Downloads_Running, 1);
    ASSERT_TRUE(Wait_Until([&] { return p.Status() == QLatin1String("Complete"); }, 20000)) << p.Status().toStdString();
    EXPECT_EQ(p.Downloaded(), p.file);
    EXPECT_EQ(p.b().downloads().Downloads_Running, 0);
    ASSERT_TRUE(Wait_Until([&] { return p.a().uploads().Uploads_Running == 0; }));
    ASSERT_EQ(p.a().uploads().lv_Upload.Count(), 1);
    EXPECT_EQ(p.a().uploads().lv_Upload.Sub(1, Col_Status), "Complete");
    EXPECT_EQ(p.a().Stats.Push_In(), 1);
}

TEST(Transfers, ResumeAfterTheUploaderClosesHalfway)
{
    Pair p;
    p.A->Start();
    p.B->Start();
    p.a().uploads().Set_sld_Throttle(100); // slow enough to stop it halfway
    Connect_B_To_A(p);
    p.b().downloads().Queue_Download("clip.mp3", 300000, p.Location("127.0.0.1", p.a_port));
    ASSERT_TRUE(Wait_Until([&] { return p.a().uploads().Uploads_Running == 1; }, 10000));
    ASSERT_TRUE(Wait_Until([&] { return p.Partial().size() >= 40000; }, 10000));

    // The uploader stops: the downloader sees the other side close, and the
    // download is interrupted with the bytes of its partial file.
    p.a().uploads().Abort_Upload(p.a().uploads().lv_Upload.Key(1));
    ASSERT_TRUE(Wait_Until([&] { return p.b().downloads().Downloads_Running == 0; }));
    const int half = int(p.Partial().size());
    EXPECT_EQ(p.Status(), Interrupted_Status(half));
    EXPECT_LT(half, p.file.size());
    EXPECT_EQ(p.Partial(), p.file.left(half));
    EXPECT_FALSE(QFile::exists(QDir(p.downloads.path()).filePath(QStringLiteral("clip.mp3"))));

    // Resumed: a new push, and the rest from the file's length.
    p.a().uploads().Set_sld_Throttle(5);
    p.b().downloads().Resume_Download("clip.mp3");
    EXPECT_EQ(p.b().downloads().Downloads_Running, 1);
    ASSERT_TRUE(Wait_Until([&] { return p.b().downloads().Downloads_Running == 0; }, 20000));
    EXPECT_EQ(p.Status(), "Complete");
    EXPECT_EQ(p.Downloaded(), p.file);
    ASSERT_TRUE(Wait_Until([&] { return p.a().uploads().Uploads_Running == 0; }));
    EXPECT_EQ(p.a().uploads().lv_Upload.Sub(1, Col_Status), "Complete");
    EXPECT_EQ(p.a().uploads().lv_Upload.Sub(2, Col_Status), "Aborted");
}

// ---- Names outside Latin-1 ----

namespace {

// A whole HTTP exchange with a servent on 127.0.0.1: the request, then
// everything it sends until it closes.
QByteArray Fetch(int port, const QByteArray& request)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!Wait_Until([&] { return s.state() == QAbstractSocket::ConnectedState; }))
        return {};
    s.write(request);
    s.flush();
    QByteArray got;
    Wait_Until([&] {
        got += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
    });
    return got + s.readAll();
}

} // namespace

TEST(Transfers, ANameOutsideLatin1IsFoundDownloadedAndLinked)
{
    const QString name = QString::fromUtf8("caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
                                           "code \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.mp3");
    Pair p(QStringLiteral("127.0.0.1"), name, 200000);
    p.A->Start();
    p.B->Start();
    ASSERT_EQ(p.a().Library.Count(), 1);
    p.a().uploads().Set_sld_Throttle(5);
    Connect_B_To_A(p);

    // Searched by its letters outside Latin-1, announced whole.
    p.b().C.txt_Search[0] = QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    p.b().searches().Do_Search(0);
    ListTable& results = p.b().searches().lv_Search[0];
    ASSERT_TRUE(Wait_Until([&] { return results.Count() == 1; }));
    EXPECT_EQ(results.Text(1), name);

    // Downloaded under that name, byte for byte.
    results.Select_Only(1);
    p.b().searches().mnuSearch_Download(0);
    ASSERT_TRUE(Wait_Until([&] { return p.Status() == QLatin1String("Complete"); }, 20000)) << p.Status().toStdString();
    EXPECT_EQ(p.Downloaded(), p.file);
    EXPECT_FALSE(QFile::exists(p.In_Downloads(name + ".part")));

    // The web page's link fetches it too.
    p.a().C.chk_Enable_Server = true;
    const QByteArray page = Fetch(p.a_port, "GET / HTTP/1.0\r\nUser-Agent: Test\r\n\r\n");
    const qsizetype at = page.indexOf("<A HREF=\"");
    ASSERT_GE(at, 0) << page.toStdString();
    const QByteArray link = page.mid(at + 9, page.indexOf('"', at + 9) - at - 9);
    const QByteArray reply = Fetch(p.a_port, "GET /" + link + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(reply.startsWith("HTTP 200 OK\r\n")) << reply.left(100).toStdString();
    EXPECT_TRUE(reply.endsWith(p.file));
}

// ---- Whose file a download writes ----

// A finished file of the same name from somewhere else is never "resumed":
// the new download gets a free name of its own and ends whole and correct.
TEST(Transfers, ADifferentFileOfTheSameNameGetsAFreeName)
{
    const QString name = QStringLiteral("holiday video.avi");
    Pair p(QStringLiteral("127.0.0.1"), name, 8000000);
    QByteArray earlier(6000000, Qt::Uninitialized);
    for (qsizetype k = 0; k < earlier.size(); ++k)
        earlier[k] = char(k % 253);
    Write_All(p.In_Downloads(name), earlier);
    p.A->Start();
    p.B->Start();
    p.a().uploads().Set_sld_Throttle(5);
    Connect_B_To_A(p);

    p.b().downloads().Queue_Download(name, 8000000, p.Location("127.0.0.1", p.a_port));
    ASSERT_TRUE(Wait_Until([&] { return p.b().downloads().Downloads_Running == 0; }, 60000))
        << p.Status().toStdString();
    EXPECT_EQ(p.Status(), "Complete");
    EXPECT_EQ(Read_File(p.In_Downloads("holiday video (1).avi")), p.file);
    EXPECT_EQ(Read_File(p.In_Downloads(name)), earlier);
    EXPECT_EQ(QDir(p.downloads.path()).entryList(QDir::Files).size(), 2);
}

// A download interrupted by its uploader, carried over a restart by the state
// file, resumes into its own partial file; a finished file that took its name
// meanwhile is left alone.
TEST(Transfers, AnInterruptedDownloadResumesIntoItsOwnFileAfterARestart)
{
    Pair p;
    p.A->Start();
    p.B->Start();
    p.a().uploads().Set_sld_Throttle(100); // slow enough to stop it partway
    Connect_B_To_A(p);
    p.b().downloads().Queue_Download(p.name, 300000, p.Location("127.0.0.1", p.a_port));
    ASSERT_TRUE(Wait_Until([&] { return p.Partial().size() >= 40000; }, 10000));
    p.a().uploads().Abort_Upload(p.a().uploads().lv_Upload.Key(1));
    ASSERT_TRUE(Wait_Until([&] { return p.b().downloads().Downloads_Running == 0; }));
    const qsizetype part = p.Partial().size();
    ASSERT_EQ(p.Status(), Interrupted_Status(part));

    // The restart queues it again; it waits until B is connected.
    const QByteArray other = Content(1000).repeated(7);
    Write_All(p.In_Downloads(p.name), other);
    p.b().downloads().Set_txt_MaxDL(QStringLiteral("0"));
    p.Restart_B();
    ASSERT_EQ(p.b().downloads().lv_Download_Queue.Count(), 1);
    EXPECT_EQ(p.b().downloads().lv_Download_Queue.Text(1), p.name);
    ASSERT_TRUE(Wait_Until([&] { return p.a().connections().Incoming_Count == 0; }));
    Connect_B_To_A(p);
    p.a().uploads().Set_sld_Throttle(5);
    p.b().downloads().Set_txt_MaxDL(QStringLiteral("1"));
    ASSERT_TRUE(Wait_Until([&] { return p.Status() == QLatin1String("Complete"); }, 20000)) << p.Status().toStdString();

    // Only the rest was asked for, and the whole file took the next free name.
    ASSERT_TRUE(Wait_Until([&] { return p.a().uploads().Uploads_Running == 0; }));
    EXPECT_EQ(p.a().uploads().lv_Upload.Sub(1, Col_Up_Size).section(QStringLiteral(" of "), 0, 0).toLongLong(), 300000);
    EXPECT_EQ(Read_File(p.In_Downloads("clip (1).mp3")), p.file);
    EXPECT_EQ(p.Downloaded(), other);
    EXPECT_FALSE(QFile::exists(p.In_Downloads("clip.mp3.part")));
}

// ---- Pausing every transfer ----

// The downloader pauses halfway: its download stops with the partial file,
// the next one in the queue does not take the free slot, and no byte moves
// until the resume, which finishes the file whole and lets the queue run.
TEST(Transfers, APauseHoldsEveryDownloadAndTheResumeFinishesTheFileWhole)
{
    Pair p;
    p.A->Start();
    p.B->Start();
    p.a().uploads().Set_sld_Throttle(100);
    Connect_B_To_A(p);
    Downloads& d = p.b().downloads();
    d.Queue_Download(p.name, 300000, p.Location("127.0.0.1", p.a_port));
    d.Queue_Download("later.mp3", 1000, p.Location("127.0.0.1", p.a_port).replace(":1:", ":2:"));
    ASSERT_EQ(d.lv_Download_Queue.Count(), 1);
    ASSERT_TRUE(Wait_Until([&] { return p.Partial().size() >= 40000; }, 10000));

    Set_Transfers_Paused(p.b(), true);
    EXPECT_TRUE(Transfers_Paused(p.b()));
    EXPECT_EQ(d.Downloads_Running, 0);
    ASSERT_TRUE(Wait_Until([&] { return p.a().uploads().Uploads_Running == 0; }));
    const qsizetype part = p.Partial().size();
    EXPECT_EQ(p.Status(), Paused_Status(part));
    Pump(1000);
    EXPECT_EQ(p.Partial().size(), part) << "nothing moves while paused";
    EXPECT_EQ(p.Partial(), p.file.left(part));
    EXPECT_EQ(d.Downloads_Running, 0);
    EXPECT_EQ(d.lv_Download_Queue.Count(), 1) << "nothing starts from the queue while paused";
    EXPECT_EQ(d.lv_Download.Count(), 1);

    // Clear leaves a paused row; the resume starts it from its partial file.
    d.Clear_Download();
    ASSERT_EQ(d.lv_Download.Count(), 1);
    p.a().uploads().Set_sld_Throttle(5);
    const double in_before_resume = p.b().Stats.Bytes_In();
    Set_Transfers_Paused(p.b(), false);
    EXPECT_FALSE(Transfers_Paused(p.b()));
    EXPECT_EQ(d.Downloads_Running, 1);
    ASSERT_TRUE(Wait_Until([&] { return p.Status() == QLatin1String("Complete"); }, 20000)) << p.Status().toStdString();
    EXPECT_EQ(p.Downloaded(), p.file);
    EXPECT_LT(p.b().Stats.Bytes_In() - in_before_resume, double(300000 - part + 4096)) << "only the rest came";
    EXPECT_EQ(d.lv_Download_Queue.Count(), 0) << "the queue runs again";
}

// A paused download that the user aborts is no longer resumed by the end of
// the pause, and gives back no slot it did not hold.
TEST(Transfers, AnAbortedPausedDownloadStaysStopped)
{
    Pair p;
    p.A->Start();
    p.B->Start();
    Connect_B_To_A(p);
    Downloads& d = p.b().downloads();
    p.a().uploads().Set_sld_Throttle(100);
    d.Queue_Download(p.name, 300000, p.Location("127.0.0.1", p.a_port));
    ASSERT_TRUE(Wait_Until([&] { return p.Partial().size() >= 20000; }, 10000));
    Set_Transfers_Paused(p.b(), true);
    d.Abort_Download(p.name);
    EXPECT_TRUE(p.Status().startsWith("Error-Aborted(")) << p.Status().toStdString();
    EXPECT_EQ(d.Downloads_Running, 0);
    Set_Transfers_Paused(p.b(), false);
    EXPECT_EQ(d.Downloads_Running, 0);
    EXPECT_TRUE(p.Status().startsWith("Error-Aborted("));
}

// The uploader pauses: its running upload ends, the downloader's row is
// interrupted with its partial file, and every request gets the busy answer
// of full upload slots until the resume.
TEST(Transfers, APausedUploaderAnswersBusyUntilItResumes)
{
    Pair p;
    p.A->Start();
    p.B->Start();
    p.a().uploads().Set_sld_Throttle(100);
    Connect_B_To_A(p);
    p.b().downloads().Queue_Download(p.name, 300000, p.Location("127.0.0.1", p.a_port));
    ASSERT_TRUE(Wait_Until([&] { return p.Partial().size() >= 20000; }, 10000));

    Set_Transfers_Paused(p.a(), true);
    EXPECT_EQ(p.a().uploads().Uploads_Running, 0);
    EXPECT_EQ(p.a().uploads().lv_Upload.Sub(1, Col_Status), "Aborted");
    ASSERT_TRUE(Wait_Until([&] { return p.b().downloads().Downloads_Running == 0; }));
    EXPECT_TRUE(p.Status().startsWith("Interrupted at ")) << p.Status().toStdString();

    const struct {
        QByteArray request, answer;
    } busy[] = {
        {"GET /get/1/clip.mp3 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 503 "},
        {"GET /get/1/clip.mp3 HTTP/1.0\r\n\r\n", "HTTP 404\r\n\r\nMaximum Uploads Reached"},
    };
    for (const auto& c : busy)
        EXPECT_TRUE(Fetch(p.a_port, c.request).startsWith(c.answer)) << c.request.toStdString();
    EXPECT_EQ(p.a().uploads().lv_Upload.Count(), 1) << "no upload started";

    Set_Transfers_Paused(p.a(), false);
    p.a().uploads().Set_sld_Throttle(5);
    const QByteArray whole = Fetch(p.a_port, "GET /get/1/clip.mp3 HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(whole.startsWith("HTTP 200 OK\r\n")) << whole.left(60).toStdString();
    EXPECT_TRUE(whole.endsWith(p.file));
}

// ---- Direct download between two network namespaces ----

namespace {

// Two network namespaces of this test joined by a veth pair: 198.18.0.1 in
// the first, 198.18.0.2 in the second. The test's thread enters one or the
// other while it creates sockets; a socket stays in the namespace it was
// created in. Everything is removed when the pair goes.
class Netns_Pair {
public:
    ~Netns_Pair()
    {
        if (original_ >= 0) {
            setns(original_, CLONE_NEWNET);
            close(original_);
        }
        for (int fd : {fd_a_, fd_b_})
            if (fd >= 0)
                close(fd);
        for (const QString& ns : created_)
            Ip({QStringLiteral("netns"), QStringLiteral("del"), ns});
    }
    // An empty text when the pair is up, else why not.
    QString Set_Up()
    {
        if (geteuid() != 0)
            return QStringLiteral("network namespaces need root");
        const QString tag = QString::number(getpid());
        const QString a = QStringLiteral("qvtA") + tag, b = QStringLiteral("qvtB") + tag;
        for (const QString& ns : {a, b}) {
            if (!Ip({QStringLiteral("netns"), QStringLiteral("add"), ns}))
                return QStringLiteral("ip netns add failed (") + error_ + u')';
            created_.push_back(ns);
        }
        const QList<QStringList> steps = {
            {"-n", a, "link", "add", "qva", "type", "veth", "peer", "name", "qvb", "netns", b},
            {"-n", a, "addr", "add", "198.18.0.1/24", "dev", "qva"},
            {"-n", b, "addr", "add", "198.18.0.2/24", "dev", "qvb"},
            {"-n", a, "link", "set", "qva", "up"},
            {"-n", b, "link", "set", "qvb", "up"},
            {"-n", a, "link", "set", "lo", "up"},
            {"-n", b, "link", "set", "lo", "up"},
        };
        for (const QStringList& step : steps)
            if (!Ip(step))
                return QStringLiteral("ip ") + step.join(u' ') + QStringLiteral(" failed (") + error_ + u')';
        original_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        fd_a_ = open(("/run/netns/" + a).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        fd_b_ = open(("/run/netns/" + b).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (original_ < 0 || fd_a_ < 0 || fd_b_ < 0)
            return QStringLiteral("the namespaces cannot be opened");
        return {};
    }
    bool Enter_A() { return setns(fd_a_, CLONE_NEWNET) == 0; }
    bool Enter_B() { return setns(fd_b_, CLONE_NEWNET) == 0; }

private:
    bool Ip(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral("ip"), args);
        if (!p.waitForFinished(10000)) {
            error_ = QStringLiteral("no answer from ip");
            return false;
        }
        error_ = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QStringList created_;
    QString error_;
    int original_ = -1, fd_a_ = -1, fd_b_ = -1;
};

} // namespace

TEST(Transfers, DirectDownloadBetweenTwoNamespaces)
{
    Netns_Pair ns;
    const QString why = ns.Set_Up();
    if (!why.isEmpty())
        GTEST_SKIP() << "no network namespace pair for the direct download: " << why.toStdString();

    Pair p(QStringLiteral("198.18.0.1"));
    ASSERT_TRUE(ns.Enter_A());
    p.A->Start(); // A listens inside the first namespace
    p.a().uploads().Set_sld_Throttle(5);
    ASSERT_TRUE(ns.Enter_B());
    p.B->Start(); // B's sockets are made in the second
    p.b().downloads().Set_txt_MaxDL(QStringLiteral("2"));

    // A public address: a direct connection, counted from the start.
    p.b().downloads().Queue_Download("clip.mp3", 300000, p.Location("198.18.0.1", p.a_port));
    EXPECT_EQ(p.Status(), "Connecting");
    EXPECT_EQ(p.b().downloads().Downloads_Running, 1);
    EXPECT_FALSE(p.b().downloads().lv_Download.Sub("clip.mp3", Col_Socket).isEmpty());
    ASSERT_TRUE(Wait_Until([&] { return p.Status() == QLatin1String("Complete"); }, 20000)) << p.Status().toStdString();
    EXPECT_EQ(p.Downloaded(), p.file);
    EXPECT_EQ(p.b().downloads().Downloads_Running, 0);
    ASSERT_TRUE(Wait_Until([&] { return p.a().uploads().Uploads_Running == 0; }));
    EXPECT_EQ(p.a().uploads().lv_Upload.Sub(1, 1), "198.18.0.2"); // the request came from the other namespace

    // Nobody listens at that port: the refused connection falls back to a
    // push, which keeps the download's slot.
    const int closed_port = p.a_port + 1;
    p.b().downloads().Queue_Download("other.mp3", 10, p.Location("198.18.0.1", closed_port));
    EXPECT_EQ(p.b().downloads().Downloads_Running, 1);
    ASSERT_TRUE(Wait_Until([&] {
        return p.b().downloads().lv_Download.Sub("other.mp3", Col_Status) == QLatin1String("Requesting Push");
    }));
    EXPECT_EQ(p.b().downloads().Downloads_Running, 1);
    EXPECT_TRUE(p.b().downloads().lv_Download.Sub("other.mp3", Col_Socket).isEmpty());
}
