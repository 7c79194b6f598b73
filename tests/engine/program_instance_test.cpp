// One running copy per settings folder: a second start on the same folder
// hands its window request to the first and never writes the first one's files.
#include "program_run.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace qv;
using namespace qv::test;

TEST(ProgramInstance, SecondStartOnTheSameFolderHandsOnAndChangesNoFile)
{
    Program_Folder f;
    auto first = f.Start();
    ASSERT_TRUE(Wait_Until([&] { return Accepts(f.port); }, 10000));
    // What the first copy will keep: its own files, not the second one's.
    Write_All(f.Path("quorvane.net"), "127.0.0.1:9\r\nDONE\r\n");
    const QByteArray ini = Read_All(f.Path("quorvane.ini"));

    auto second = f.Start();
    ASSERT_TRUE(Ends(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QString said = QString::fromLocal8Bit(second->readAllStandardError());
    EXPECT_TRUE(said.contains("already running")) << said.toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(f.dir.path()))) << said.toStdString();
    EXPECT_FALSE(said.contains("port")) << said.toStdString();
    EXPECT_TRUE(Wait_Until([&] { return first->readAllStandardError().contains("asked for the window"); }));
    EXPECT_EQ(Read_All(f.Path("quorvane.net")), QByteArray("127.0.0.1:9\r\nDONE\r\n"));
    EXPECT_EQ(Read_All(f.Path("quorvane.ini")), ini);
    EXPECT_TRUE(Accepts(f.port)); // the first copy serves on
    // The lock names the process and host: its owner's alone, whatever the umask.
    EXPECT_EQ(QFile::permissions(f.Path("quorvane.lock")) & 0x0077, QFileDevice::Permissions());

    first->terminate();
    ASSERT_TRUE(Ends(*first));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST(ProgramInstance, AMagnetLinkGivenToASecondStartIsOpenedByTheFirst)
{
    Program_Folder f;
    auto first = f.Start();
    ASSERT_TRUE(Wait_Until([&] { return Accepts(f.port); }, 10000));
    const struct {
        const char* link;
        const char* done;
    } cases[] = {
        {"magnet:?dn=clip.mp3&xs=http%3A%2F%2F127.0.0.1%3A6350%2Fget%2F7%2Fclip%2520one.mp3",
         "magnet link: downloading clip one.mp3 from 127.0.0.1:6350"},
        {"magnet:?dn=some+song.mp3&xs=http://127.0.0.1:6350/uri-res/N2R", "magnet link: searching for some song.mp3"},
        {"magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5&dn=Tom+Jerry.mp3",
         "magnet link: searching for Tom Jerry.mp3"},
        {"magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5",
         "magnet link: searching for urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"},
    };
    QByteArray said_by_first;
    for (const auto& c : cases) {
        auto second = f.Start({QString::fromLatin1(c.link)});
        ASSERT_TRUE(Ends(*second));
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(second->readAllStandardError().contains("and to open the magnet link"));
        EXPECT_TRUE(Wait_Until([&] {
            said_by_first += first->readAllStandardError();
            return said_by_first.contains(c.done);
        })) << said_by_first.toStdString();
    }
    first->terminate();
    ASSERT_TRUE(Ends(*first));
}

TEST(ProgramInstance, FolderHeldByACopyThatDoesNotAnswerIsRefusedByName)
{
    Program_Folder f;
    QLockFile held(f.Path("quorvane.lock")); // a live holder with no socket
    ASSERT_TRUE(held.tryLock(0));
    const QByteArray ini = Read_All(f.Path("quorvane.ini"));

    auto p = f.Start();
    ASSERT_TRUE(Ends(*p));
    EXPECT_EQ(p->exitCode(), 1);
    const QString said = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(f.dir.path()))) << said.toStdString();
    EXPECT_EQ(Read_All(f.Path("quorvane.ini")), ini);
    EXPECT_FALSE(QFile::exists(f.Path("quorvane.net")));
    EXPECT_FALSE(Accepts(f.port));
}

TEST(ProgramInstance, AnotherUsersSocketNeverGetsTheLinkNorGivesOrders)
{
    // The copies run as an unprivileged user; this test, as the super-user,
    // plays another local user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the super-user to run the program as another user";
    constexpr uid_t Other = 65534;
    Program_Folder f;
    for (QDirIterator it(f.dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        ASSERT_EQ(::chown(QFile::encodeName(it.next()).constData(), Other, Other), 0);
    ASSERT_EQ(::chown(QFile::encodeName(f.dir.path()).constData(), Other, Other), 0);
    const auto start = [&](const QStringList& arguments) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", f.dir.path());
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(f.dir.path());
        p->setChildProcessModifier([] {
            if (::setgid(Other) != 0 || ::setuid(Other) != 0)
                ::_exit(111);
        });
        p->start(f.exe, arguments);
        p->waitForStarted(10000);
        return p;
    };

    // A socket of the name a folder's copy would listen on, where anyone may
    // make one, made before the copy starts.
    const QByteArray hash =
        QCryptographicHash::hash(QFileInfo(f.dir.path()).canonicalFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(24);
    QLocalServer squatter;
    squatter.setSocketOptions(QLocalServer::WorldAccessOption);
    const QString name = "quorvane-" + QString::fromLatin1(hash);
    QLocalServer::removeServer(name);
    ASSERT_TRUE(squatter.listen(name)) << squatter.errorString().toStdString();
    QByteArray heard;
    QObject::connect(&squatter, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* s = squatter.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::readyRead, [&heard, s] { heard += s->readAll(); });
            heard += "(connected)";
        }
    });

    auto first = start({});
    ASSERT_TRUE(Wait_Until([&] { return Accepts(f.port); }, 10000));
    QByteArray said_by_first;
    const QString link = "magnet:?dn=private+song.mp3";
    auto second = start({link});
    ASSERT_TRUE(Wait_Until([&] { return second->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_TRUE(Wait_Until([&] {
        said_by_first += first->readAllStandardError();
        return said_by_first.contains("searching for private song.mp3");
    })) << said_by_first.toStdString();
    Pump(200);
    EXPECT_TRUE(heard.isEmpty()) << heard.toStdString();

    // The copy's own socket lives in a folder of its user's, and a program
    // of another user that reaches it anyway is not listened to.
    QString own;
    for (QDirIterator it(f.dir.path(), QDir::System | QDir::AllEntries | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString p = it.next();
        if (QFileInfo(p).fileName() == name)
            own = p;
    }
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(QFileInfo(QFileInfo(own).path()).ownerId(), Other);
    EXPECT_EQ(QFile::permissions(QFileInfo(own).path()) &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                   QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions{});
    Pump(200);
    said_by_first += first->readAllStandardError();
    const qsizetype asked = said_by_first.count("asked for the window");
    QLocalSocket intruder;
    intruder.connectToServer(own);
    if (intruder.waitForConnected(2000)) {
        intruder.write("show\n");
        intruder.waitForBytesWritten(1000);
        QByteArray answer;
        Wait_Until([&] {
            answer += intruder.readAll();
            return intruder.state() == QLocalSocket::UnconnectedState;
        });
        EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
    }
    Pump(200);
    said_by_first += first->readAllStandardError();
    EXPECT_EQ(said_by_first.count("asked for the window"), asked) << said_by_first.toStdString();

    first->terminate();
    ASSERT_TRUE(Ends(*first));
}
