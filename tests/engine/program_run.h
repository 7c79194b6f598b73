#pragma once
// The real program run from a test: a copy of the executable in a temp
// folder, so that the folder is its program folder, started without a
// display (it then picks the offscreen platform itself).
#include "support/loopback_probe.h"
#include "support/servent_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

namespace qv::test {

struct Program_Folder {
    QTemporaryDir dir;
    QString exe = dir.filePath(QStringLiteral("quorvane"));
    int port = Free_Port();

    QMap<QString, QString> settings = {{QStringLiteral("keepupnet"), QStringLiteral("0")}};

    Program_Folder()
    {
        QFile::copy(QStringLiteral(QV_PROGRAM), exe);
        QFile(exe).setPermissions(QFile::permissions(exe) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        settings.insert(QStringLiteral("port"), QString::number(port));
        Write_Ini(Path(QStringLiteral("quorvane.ini")), settings);
    }
    // Adds a key to the settings file written before the start.
    void Set(const QString& key, const QString& value)
    {
        settings.insert(key, value);
        Write_Ini(Path(QStringLiteral("quorvane.ini")), settings);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    std::unique_ptr<QProcess> Start(const QStringList& arguments = {}) const
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir.path());
        p->start(exe, arguments);
        p->waitForStarted(10000);
        return p;
    }
};

// Waits for the process to end while this thread's event loop runs.
inline bool Ends(QProcess& p, int timeout_ms = 20000)
{
    return Wait_Until([&] { return p.state() == QProcess::NotRunning; }, timeout_ms);
}

} // namespace qv::test
