#pragma once
// What the interop tests share: the folder of the real peer, running a
// program to its end, the lines a servent part prints for the test's part,
// and a network namespace of the test's own that holds the peer and goes
// with it.
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <iostream>

namespace qv::test {

inline QString Peers_Dir()
{
    const QString env = qEnvironmentVariable("QV_PEERS_DIR");
    return env.isEmpty() ? QStringLiteral(QV_PEERS_DIR) : env;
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

// The namespace and the peer's folder; both go when the test ends.
struct Namespace_Lab {
    QString ns;
    QTemporaryDir lab;
    QString script = Peers_Dir() + QStringLiteral("/run-peer.sh");
    bool made = false;
    ~Namespace_Lab()
    {
        if (!made)
            return;
        Run_Program(script, {QStringLiteral("stop"), ns, lab.path()});
        Run_Program(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), ns});
    }
};

} // namespace qv::test
