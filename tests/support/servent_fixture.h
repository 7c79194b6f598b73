#pragma once
// Test support: temp program folders, complete servents on 127.0.0.1, and
// waiting on the event loop until something happened.
#include "engine/servent.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace qv::test {

// Runs the event loop until pred holds or timeout_ms pass; answers pred().
bool Wait_Until(const std::function<bool()>& pred, int timeout_ms = 5000);
// Runs the event loop for ms milliseconds.
void Pump(int ms);
// A TCP port on 127.0.0.1 that is free right now.
int Free_Port();

// One complete servent in a temp folder of its own. Its settings file is
// written before start-up: it listens on a free port, advertises 127.0.0.1,
// keeps no outgoing connections up by itself and dials nothing at start.
struct Test_Servent {
    explicit Test_Servent(const QMap<QString, QString>& extra_settings = {});
    ~Test_Servent();
    QTemporaryDir dir;
    std::unique_ptr<Servent> s;
    int port = 0;
    void Start();            // Form_Load
    QString Address() const; // "127.0.0.1:port"
    QString Path(const QString& name) const { return dir.filePath(name); }
};

// A clock that stands where the test sets it.
struct Set_Clock : Clock {
    explicit Set_Clock(qint64 start = 0) : now(start) {}
    qint64 now;
    qint64 Tick() const override { return now; }
};

// The rows of the host catcher, top to bottom.
QStringList Catcher_Rows(const Servent& S);

// The record behind a row of lv_Connections once its handshake is done; nullptr before.
const Sockets* Peer_Up(Servent& s, const QString& key);

// n bytes whose pattern repeats only every 251 bytes, so that a block read
// from the wrong offset shows; seed varies it between files.
QByteArray Pattern_Bytes(int n, int seed = 0);

// A whole file's bytes (empty when it cannot be read), and a file written whole.
QByteArray Read_All(const QString& path);
void Write_All(const QString& path, const QByteArray& bytes);

// Writes key=value lines into [Quorvane] of an INI file (CR LF).
void Write_Ini(const QString& path, const QMap<QString, QString>& values);

} // namespace qv::test
