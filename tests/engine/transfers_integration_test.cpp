// Complete servents moving files: a push download over a peer connection on
// 127.0.0.1, a download cut short by the uploader and resumed, and a direct
// download between two network namespaces of the test's own, joined by a veth
// pair and holding public-looking test addresses (198.18.0.0/15, the range set
// aside for benchmark tests), so that the downloader connects directly.
#include "support/servent_fixture.h"

#include "transfers/format.h"

#include <QDir>
#include <QFile>
#include <QProcess>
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
    QByteArray file = Content(300000);
    std::unique_ptr<Test_Servent> A, B;
    int a_port = 0; // A listens here

    explicit Pair(const QString& a_address = QStringLiteral("127.0.0.1"))
    {
        QFile f(share.filePath(QStringLiteral("clip.mp3")));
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
    QString Status() { return b().lv_Download.Sub(QStringLiteral("clip.mp3"), Col_Status); }
    QByteArray Downloaded() { return Read_File(QDir(downloads.path()).filePath(QStringLiteral("clip.mp3"))); }
};

// B holds a peer connection to A, on which its pushes travel.
void Connect_B_To_A(Pair& p)
{
    const QString a = QStringLiteral("127.0.0.1:") + QString::number(p.a_port);
    p.b().Add_Connections_Text(a);
    ASSERT_TRUE(Wait_Until([&] { return p.a().Incoming_Count == 1; }));
    ASSERT_TRUE(Wait_Until([&] {
        const int row = p.b().lv_Connections.Find(a);
        return row && p.b().lv_Connections.Sub(row, 2) == QLatin1String("Connected");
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
    p.a().Set_sld_Throttle(5);
    Connect_B_To_A(p);

    // A's address is private: B asks A through the network to connect back.
    p.b().Queue_Download("clip.mp3", 300000, p.Location("127.0.0.1", p.a_port));
    EXPECT_EQ(p.Status(), "Requesting Push");
    EXPECT_EQ(p.b().Downloads_Running, 1);
    ASSERT_TRUE(Wait_Until([&] { return p.Status() == QLatin1String("Complete"); }, 20000)) << p.Status().toStdString();
    EXPECT_EQ(p.Downloaded(), p.file);
    EXPECT_EQ(p.b().Downloads_Running, 0);
    ASSERT_TRUE(Wait_Until([&] { return p.a().Uploads_Running == 0; }));
    ASSERT_EQ(p.a().lv_Upload.Count(), 1);
    EXPECT_EQ(p.a().lv_Upload.Sub(1, Col_Status), "Complete");
    EXPECT_EQ(p.a().Stats.Push_In(), 1);
}

TEST(Transfers, ResumeAfterTheUploaderClosesHalfway)
{
    Pair p;
    p.A->Start();
    p.B->Start();
    p.a().Set_sld_Throttle(100); // slow enough to stop it halfway
    Connect_B_To_A(p);
    p.b().Queue_Download("clip.mp3", 300000, p.Location("127.0.0.1", p.a_port));
    ASSERT_TRUE(Wait_Until([&] { return p.a().Uploads_Running == 1; }, 10000));
    ASSERT_TRUE(Wait_Until([&] { return p.Downloaded().size() >= 40000; }, 10000));

    // The uploader stops: the downloader sees the other side close.
    p.a().Abort_Upload(p.a().lv_Upload.Key(1));
    ASSERT_TRUE(Wait_Until([&] { return p.b().Downloads_Running == 0; }));
    EXPECT_EQ(p.Status(), "Complete");
    const int half = int(p.Downloaded().size());
    EXPECT_LT(half, p.file.size());
    EXPECT_EQ(p.Downloaded(), p.file.left(half));

    // Resumed: a new push, and the rest from the file's length.
    p.a().Set_sld_Throttle(5);
    p.b().Resume_Download("clip.mp3");
    EXPECT_EQ(p.b().Downloads_Running, 1);
    ASSERT_TRUE(Wait_Until([&] { return p.b().Downloads_Running == 0; }, 20000));
    EXPECT_EQ(p.Status(), "Complete");
    EXPECT_EQ(p.Downloaded(), p.file);
    ASSERT_TRUE(Wait_Until([&] { return p.a().Uploads_Running == 0; }));
    EXPECT_EQ(p.a().lv_Upload.Sub(1, Col_Status), "Complete");
    EXPECT_EQ(p.a().lv_Upload.Sub(2, Col_Status), "Aborted");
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
    p.a().Set_sld_Throttle(5);
    ASSERT_TRUE(ns.Enter_B());
    p.B->Start(); // B's sockets are made in the second
    p.b().Set_txt_MaxDL(QStringLiteral("2"));

    // A public address: a direct connection, counted from the start.
    p.b().Queue_Download("clip.mp3", 300000, p.Location("198.18.0.1", p.a_port));
    EXPECT_EQ(p.Status(), "Connecting");
    EXPECT_EQ(p.b().Downloads_Running, 1);
    EXPECT_FALSE(p.b().lv_Download.Sub("clip.mp3", Col_Socket).isEmpty());
    ASSERT_TRUE(Wait_Until([&] { return p.Status() == QLatin1String("Complete"); }, 20000)) << p.Status().toStdString();
    EXPECT_EQ(p.Downloaded(), p.file);
    EXPECT_EQ(p.b().Downloads_Running, 0);
    ASSERT_TRUE(Wait_Until([&] { return p.a().Uploads_Running == 0; }));
    EXPECT_EQ(p.a().lv_Upload.Sub(1, 1), "198.18.0.2"); // the request came from the other namespace

    // Nobody listens at that port: the refused connection falls back to a
    // push, which keeps the download's slot.
    const int closed_port = p.a_port + 1;
    p.b().Queue_Download("other.mp3", 10, p.Location("198.18.0.1", closed_port));
    EXPECT_EQ(p.b().Downloads_Running, 1);
    ASSERT_TRUE(
        Wait_Until([&] { return p.b().lv_Download.Sub("other.mp3", Col_Status) == QLatin1String("Requesting Push"); }));
    EXPECT_EQ(p.b().Downloads_Running, 1);
    EXPECT_TRUE(p.b().lv_Download.Sub("other.mp3", Col_Socket).isEmpty());
}
