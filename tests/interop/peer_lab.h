#pragma once
// What the interop tests share: the folder of the real peer, bytes that
// never repeat, running a program to its end, the lines a servent part prints for the test's part,
// and a network namespace of the test's own that holds the peer and goes
// with it.
#include "support/servent_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

namespace qv::test {

inline QString Peers_Dir()
{
    const QString env = qEnvironmentVariable("QV_PEERS_DIR");
    return env.isEmpty() ? QStringLiteral(QV_PEERS_DIR) : env;
}

// Bytes from a seeded generator: no block of them repeats, so a part
// written at the wrong offset changes the hash.
inline QByteArray Non_Repeating_Bytes(int n)
{
    QRandomGenerator random(20261216);
    QByteArray bytes(n, Qt::Uninitialized);
    for (int k = 0; k < n; ++k)
        bytes[k] = char(random.bounded(256));
    return bytes;
}

// Runs a program to its end; its standard output and error together.
inline QString Run_Program(const QString& program, const QStringList& args, int timeout_ms = 60000,
                           int* exit_code = nullptr,
                           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
    }
    if (exit_code)
        *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// A line the servent's part prints for the test's part.
inline void Say(const QString& line)
{
    std::cout << "QV " << line.toStdString() << std::endl;
}

// The last lines of the peer's log: what it said when something went wrong.
inline QString Peer_Log_Tail(const QString& lab_dir, int lines = 60)
{
    QFile log(lab_dir + QStringLiteral("/gtkg.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log at %1)").arg(log.fileName());
    const QStringList all = QString::fromUtf8(log.readAll()).split(u'\n');
    return all.mid(qMax(0, all.size() - lines)).join(u'\n');
}

// The namespace and the peer's folder; both go when the test ends.
struct Namespace_Lab {
    QString ns;
    // The peer runs as nobody, who must reach its folder and every folder
    // above it: /tmp always lets it through, a TMPDIR of the caller's may not.
    QTemporaryDir lab{QStringLiteral("/tmp/qv-interop-XXXXXX")};
    QString script = Peers_Dir() + QStringLiteral("/run-peer.sh");
    bool made = false;
    ~Namespace_Lab()
    {
        if (!made)
            return;
        Run_Program(script, {QStringLiteral("stop"), ns, lab.path()});
        Run_Program(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), ns});
    }

    // Makes the namespace (its name: prefix and this process's number) and
    // starts the peer in it on port, at address when one is given, and waits
    // until it listens. Empty when it runs; else why the test cannot, for its
    // skip: a peer that is absent, cannot run here or never listens is as
    // good as absent.
    QString Start(const QString& prefix, const QString& port, const QString& address = {})
    {
        if (!QFileInfo(script).isExecutable())
            return QStringLiteral("skipped: the real peer is not here (%1)").arg(script);
        if (::geteuid() != 0)
            return QStringLiteral("skipped: making a network namespace needs root");
        ns = prefix + QString::number(QCoreApplication::applicationPid());
        int code = 0;
        const QString added =
            Run_Program(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), ns}, 20000, &code);
        if (code != 0)
            return QStringLiteral("skipped: no permission to make a network namespace: ") + added;
        made = true;
        QFile::setPermissions(lab.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                              QFileDevice::ExeGroup);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PORT"), port);
        if (!address.isEmpty())
            env.insert(QStringLiteral("IP"), address);
        const QString started =
            Run_Program(script, {QStringLiteral("start"), ns, lab.path(), QStringLiteral("600")}, 300000, &code, env);
        if (code != 0)
            return QStringLiteral("skipped: the real peer did not start: ") + started;
        // It listens some seconds after it starts (it makes its keys first).
        QElapsedTimer waited;
        waited.start();
        while (!Run_Program(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                                   QStringLiteral("ss"), QStringLiteral("-Hltn")})
                    .contains(u':' + port)) {
            if (waited.elapsed() > 90000)
                return QStringLiteral("skipped: the real peer started but never listened on port %1; its log "
                                      "ends with:\n%2")
                    .arg(port, Peer_Log_Tail(lab.path()));
            QThread::msleep(250);
        }
        return {};
    }

    // Starts this test program again inside the namespace, running only the
    // tests that filter names, with the environment given: the servent's part.
    void Start_Servent_Part(QProcess& servent, const QProcessEnvironment& env, const QString& filter) const
    {
        servent.setProcessEnvironment(env);
        servent.setProcessChannelMode(QProcess::MergedChannels);
        servent.start(QStringLiteral("ip"),
                      {QStringLiteral("netns"), QStringLiteral("exec"), ns, QCoreApplication::applicationFilePath(),
                       QStringLiteral("--gtest_filter=") + filter});
    }

    // Runs the servent's part to its end (at most 400 s) and gives what it
    // said, printed as well; a part that does not end with 0 fails the test.
    QString Run_Servent_Part(const QProcessEnvironment& env, const QString& filter) const
    {
        QProcess servent;
        Start_Servent_Part(servent, env, filter);
        if (!servent.waitForStarted()) {
            ADD_FAILURE() << "the servent's part did not start";
            return {};
        }
        Wait_Until([&] { return servent.state() == QProcess::NotRunning; }, 400000);
        const QString said = QString::fromUtf8(servent.readAll());
        std::cout << said.toStdString();
        EXPECT_EQ(servent.exitCode(), 0) << said.toStdString();
        return said;
    }
};

// What a servent's part running in the namespace (Start_Servent_Part) has
// said so far on its output.
struct Part_Output {
    QProcess& part;
    QString said;

    // Reads on until the part has said what (true), or ended, or ms passed.
    bool Wait_For(const QString& what, int ms)
    {
        return Wait_Until(
                   [&] {
                       said += QString::fromUtf8(part.readAll());
                       return said.contains(what) || part.state() == QProcess::NotRunning;
                   },
                   ms) &&
               said.contains(what);
    }

    // Waits for the part's end (at most a minute) and prints all it said; a
    // part that does not end with 0 fails the test.
    void Finish()
    {
        part.waitForFinished(60000);
        said += QString::fromUtf8(part.readAll());
        std::cout << said.toStdString();
        EXPECT_EQ(part.exitCode(), 0) << said.toStdString();
    }
};

} // namespace qv::test
