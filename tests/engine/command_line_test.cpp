// The program's command line, run for real: help and version end the run at
// once, a mistake ends it with status 2 before any servent starts, a run
// keeps its files in the folder named by --config-dir and listens on the
// port given for that run without saving it, and a magnet link becomes a
// search for its file name once a peer is connected.
#include "engine/servent.h"
#include "protocol/descriptor.h"
#include "settings/mod_ini.h"
#include "support/loopback_probe.h"
#include "support/servent_fixture.h"

#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// The program's environment: no display, and a home of its own so that no
// run reads or writes the real user's folders.
QProcessEnvironment Program_Environment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

struct Finished {
    int code = -1;
    QByteArray out, err;
};

Finished Run_To_End(const QStringList& args, const QString& home)
{
    QProcess p;
    p.setProcessEnvironment(Program_Environment(home));
    p.start(QStringLiteral(QV_PROGRAM), args);
    Finished f;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return f;
    }
    f.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    f.out = p.readAllStandardOutput();
    f.err = p.readAllStandardError();
    return f;
}

} // namespace

TEST(CommandLine, HelpAndVersionEndTheRun)
{
    QTemporaryDir home;
    const Finished help = Run_To_End({QStringLiteral("--help")}, home.path());
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--help", "--version", "--config-dir <dir>", "--headless", "--port <port>"})
        EXPECT_TRUE(help.out.contains(option)) << option << "\n" << help.out.toStdString();

    const Finished version = Run_To_End({QStringLiteral("--version")}, home.path());
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, (QStringLiteral("Quorvane ") + Version_Text() + u'\n').toUtf8());
    // Qt's own options are let through to Qt.
    const Finished with_qt_options = Run_To_End({QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                 QStringLiteral("-reverse"), QStringLiteral("--version")},
                                                home.path());
    EXPECT_EQ(with_qt_options.code, 0) << with_qt_options.err.toStdString();
    EXPECT_EQ(with_qt_options.out, version.out);
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(CommandLine, MistakesExitWithTwoAndStartNoServent)
{
    struct Case {
        QStringList args;
        const char* said;
    };
    const Case cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'"},
        {{"--port", "abc"}, "--port takes a port number"},
        {{"--port", "65536"}, "--port takes a port number"},
        {{"--port"}, "Missing value after '--port'"},
        {{"--config-dir"}, "Missing value after '--config-dir'"},
        {{"stray"}, "'stray' is no usable magnet link: it does not begin with"},
        {{"magnet:?xt=urn:sha1:ABC&dn=x"}, "is no usable magnet link: a malformed urn:sha1"},
        {{"magnet:?dn=a", "magnet:?dn=b"}, "one magnet link at most"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QTemporaryDir home, config;
        QStringList args = c.args;
        if (!c.args.contains(QStringLiteral("--config-dir")))
            args = QStringList{QStringLiteral("--config-dir"), config.path()} + c.args;
        const Finished f = Run_To_End(args, home.path());
        EXPECT_EQ(f.code, 2);
        EXPECT_TRUE(f.err.contains(c.said)) << f.err.toStdString();
        EXPECT_TRUE(f.out.isEmpty());
        EXPECT_TRUE(QDir(config.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

TEST(CommandLine, HeadlessRunKeepsItsFilesInTheConfigDirAndListensOnThePortOfThisRun)
{
    QTemporaryDir home, config;
    const QString folder = config.filePath(QStringLiteral("not/yet/there"));
    const int saved_port = Free_Port();
    int run_port = Free_Port();
    while (run_port == saved_port)
        run_port = Free_Port();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The download folder inside the shared folder: the run's one message box, on standard error.
    Write_Ini(QDir(folder).filePath(QStringLiteral("quorvane.ini")), {{"port", QString::number(saved_port)},
                                                                      {"keepupnet", "0"},
                                                                      {"databasepath", home.path()},
                                                                      {"downloadpath", home.path()}});

    QProcess p;
    p.setProcessEnvironment(Program_Environment(home.path()));
    p.start(QStringLiteral(QV_PROGRAM), {QStringLiteral("--headless"), QStringLiteral("--config-dir"), folder,
                                         QStringLiteral("--port"), QString::number(run_port)});
    ASSERT_TRUE(p.waitForStarted(10000));
    EXPECT_TRUE(Wait_Until([&] { return Accepts(run_port); }, 10000));
    EXPECT_FALSE(Accepts(saved_port));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    const QString ini = QDir(folder).filePath(QStringLiteral("quorvane.ini"));
    EXPECT_EQ(Read_Ini_Value(QStringLiteral("Quorvane"), QStringLiteral("port"), ini, {}), QString::number(saved_port));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("quorvane.net"))));
    EXPECT_TRUE(p.readAllStandardError().contains("quorvane: Download Path is also Upload Path: Your download"));
}

TEST(CommandLine, FirstRunInANewConfigDirDownloadsToTheUsersDownloadFolder)
{
    QTemporaryDir home, config;
    const QString folder = config.filePath(QStringLiteral("fresh"));
    const int port = Free_Port();
    QProcess p;
    p.setProcessEnvironment(Program_Environment(home.path()));
    p.start(QStringLiteral(QV_PROGRAM), {QStringLiteral("--headless"), QStringLiteral("--config-dir"), folder,
                                         QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(p.waitForStarted(10000));
    EXPECT_TRUE(Wait_Until([&] { return Accepts(port); }, 10000));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);

    const QString ini = QDir(folder).filePath(QStringLiteral("quorvane.ini"));
    EXPECT_EQ(Read_Ini_Value(QStringLiteral("Quorvane"), QStringLiteral("downloadpath"), ini, {}),
              QDir(home.path()).filePath(QStringLiteral("Downloads")));
    EXPECT_EQ(Read_Ini_Value(QStringLiteral("Quorvane"), QStringLiteral("port"), ini, {}), QStringLiteral("6355"));
}

TEST(CommandLine, MagnetLinkIsSearchedForOnceAPeerIsConnected)
{
    QTemporaryDir home, config;
    const int port = Free_Port();
    Write_Ini(config.filePath(QStringLiteral("quorvane.ini")), {{"keepupnet", "0"}});
    QProcess p;
    p.setProcessEnvironment(Program_Environment(home.path()));
    p.start(QStringLiteral(QV_PROGRAM),
            {QStringLiteral("--headless"), QStringLiteral("--config-dir"), config.path(), QStringLiteral("--port"),
             QString::number(port),
             QStringLiteral("magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5&dn=Tom+%26+Jerry+%28live%29.mp3"
                            "&xl=1234")});
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(Wait_Until([&] { return Accepts(port); }, 10000));

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(Wait_Until([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
    peer.write("GNUTELLA CONNECT/0.4\n\n");
    // Descriptors follow the handshake's answer; the query is the one holding the name.
    QByteArray got;
    const QByteArray name = "Tom & Jerry (live).mp3";
    EXPECT_TRUE(Wait_Until(
        [&] {
            got += peer.readAll();
            return got.contains(name + '\0');
        },
        10000))
        << got.toStdString();
    // The name follows the header and the two bytes of the minimum speed.
    const qsizetype at = got.indexOf(name);
    ASSERT_GE(at, Header_Size + 2);
    EXPECT_EQ(uchar(got[at - 2 - Header_Size + 16]), Fn_Query);

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
}
