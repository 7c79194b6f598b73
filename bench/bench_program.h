#pragma once
// The real program in a benchmark: a folder of its own holding the executable
// (hard-linked, or copied) and its settings file, started on the offscreen
// platform as a child process and stopped with SIGTERM, as a service manager
// would.
#include "bench_net.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace qv::bench {

class Program_Folder {
public:
    // program: the executable to run from the folder.
    explicit Program_Folder(const QString& program)
    {
        exe_ = dir_.filePath(QFileInfo(program).fileName());
        if (::link(QFile::encodeName(program).constData(), QFile::encodeName(exe_).constData()) != 0)
            QFile::copy(program, exe_);
        QDir(dir_.path()).mkpath(QStringLiteral("share"));
    }
    bool Ok() const { return QFileInfo(exe_).isExecutable(); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Executable() const { return exe_; }
    // Settings for the next start; a share folder that exists and is empty.
    void Write_Settings(QMap<QString, QString> values) const
    {
        values["version"] = "0700";
        values["databasepath"] = dir_.filePath(QStringLiteral("share"));
        values["downloadpath"] = dir_.filePath(QStringLiteral("downloads"));
        qv::bench::Write_Settings(dir_.filePath(QStringLiteral("quorvane.ini")), values);
        QFile::remove(dir_.filePath(QStringLiteral("quorvane.net")));
    }

private:
    QTemporaryDir dir_;
    QString exe_;
};

// A child process on the offscreen platform, output discarded.
class Child {
public:
    Child(const QString& executable, const std::vector<std::string>& args = {})
    {
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0 &&
                v.rfind("WAYLAND_DISPLAY=", 0) != 0)
                env_text.push_back(v);
        }
        env_text.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> env;
        for (std::string& v : env_text)
            env.push_back(v.data());
        env.push_back(nullptr);
        std::string exe = QFile::encodeName(executable).toStdString();
        std::vector<std::string> argv_text{exe};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }
    // SIGTERM, then SIGKILL when the child has not gone within a few seconds.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int k = 0; k < 500; ++k) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(10000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Resident memory of a process in bytes (VmRSS), 0 when unknown.
inline double Resident_Bytes(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
    }
    return 0;
}

} // namespace qv::bench
