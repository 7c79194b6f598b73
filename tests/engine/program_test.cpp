// The real program: started in a folder of its own, stopped with SIGTERM, it
// ends cleanly and leaves a complete settings file whose servent identifier
// stays the same from one run to the next.
#include "settings/mod_ini.h"
#include "settings/setting_keys.h"
#include "support/loopback_probe.h"
#include "support/servent_fixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using qv::test::Accepts;

namespace {

// Runs the program in folder until it listens (or 10 s pass), stops it with
// SIGTERM and answers whether it ended by itself with exit status 0.
void Run_Once(const QString& folder, int port, int& exit_code, bool& normal)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(folder + QStringLiteral("/quorvane"), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    test::Wait_Until([&] { return Accepts(port); }, 10000);
    test::Pump(500); // the rest of the start-up: the folder scan, the first connection
    p.terminate();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        FAIL() << "the program did not end after SIGTERM";
    }
    exit_code = p.exitCode();
    normal = p.exitStatus() == QProcess::NormalExit;
}

} // namespace

TEST(Program, SigtermSavesEveryKeyAndTheIdentifierLasts)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("quorvane"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_PROGRAM), exe));
    QFile(exe).setPermissions(QFile::permissions(exe) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);

    const int port = test::Free_Port();
    const QString ini = dir.filePath(QStringLiteral("quorvane.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; written by hand\r\n[Quorvane]\r\nport=" + QByteArray::number(port) +
                "\r\nkeepupnet=0\r\n\r\n[Other]\r\nkeep=me\r\n");
    }

    QString first_id;
    for (int run = 0; run < 2; ++run) {
        int code = -1;
        bool normal = false;
        Run_Once(dir.path(), port, code, normal);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(normal) << "run " << run;
        EXPECT_EQ(code, 0) << "run " << run;

        for (const Setting_Key& key : Setting_Keys())
            EXPECT_NE(Read_Ini_Value("Quorvane", key.name, ini, "(absent)"), "(absent)") << key.name;
        EXPECT_EQ(Read_Ini_Value("Quorvane", "version", ini, {}), "0700");
        EXPECT_EQ(Read_Ini_Value("Quorvane", "port", ini, {}), QString::number(port));
        EXPECT_EQ(Read_Ini_Value("Other", "keep", ini, {}), "me");
        const QString id = Read_Ini_Value("Quorvane", "clientid128", ini, {});
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(id).hasMatch()) << id.toStdString();
        if (run == 0) {
            first_id = id;
        } else {
            EXPECT_EQ(id, first_id);
        }
    }
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("; written by hand\r\n[Quorvane]\r\n"));
}
