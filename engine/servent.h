#pragma once
// The servent: the composition root. It owns the subsystem objects
// (connections, host catcher, what we originate, the connection view's
// controls, downloads, uploads, searches, options) and the
// shared state they all read (settings, controls, routing table, statistics, library and
// its hashes, the socket control), starts and ends them, and runs the timers
// and the housekeeping tick. Several servents can live in one process, each
// with its own program folder, and talk to each other over 127.0.0.1.
//
// Where the root's own operations are defined:
//   engine/servent.cpp            start-up, shutdown, timers, socket events
//   connections/housekeeping.cpp  the update tick and statistics
#include "connections/connection_controls.h"
#include "connections/connections.h"
#include "connections/host_catcher.h"
#include "connections/originating.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/list_table.h"
#include "core/program_files.h"
#include "core/prompts.h"
#include "core/socket_control.h"
#include "core/window_hooks.h"
#include "library/library_hashes.h"
#include "library/shared_files.h"
#include "protocol/descriptor.h"
#include "protocol/messages.h"
#include "protocol/searches.h"
#include "protocol/statistics.h"
#include "settings/options.h"
#include "settings/settings.h"
#include "transfers/downloads.h"
#include "transfers/uploads.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

constexpr int Version_Major = QV_VERSION_MAJOR;
constexpr int Version_Minor = QV_VERSION_MINOR;
constexpr int Version_Patch = QV_VERSION_PATCH;
QString Version_Text(); // "0.70"
QString Main_Title();   // "Quorvane 0.70"

class Servent : public QObject, public SocketControl::Handler {
    Q_OBJECT
public:
    // program_folder: where quorvane.ini and quorvane.net live.
    explicit Servent(QString program_folder, QObject* parent = nullptr);
    ~Servent() override;

    // Seams. Both default to a recorder / no window; a window sets its own.
    void Set_Prompts(Prompts* p) { prompts_ = p ? p : &recorded_; }
    void Set_Window(Window_Hooks* w) { window_ = w ? w : &no_window_; }
    void Set_Clock(const Clock* c) { clock_ = c ? c : &default_clock_; }
    Prompts& prompts() { return *prompts_; }
    Window_Hooks& window() { return *window_; }
    Recorded_Prompts& Recorded() { return recorded_; } // what was asked with no window attached
    qint64 Tick() const { return clock_->Tick(); }

    // ---- Process lifecycle (engine/servent.cpp) ----
    void Form_Load();
    void Form_Unload();
    void Init_Stuff();
    // Lets pending events run once (the event drain between descriptors).
    void Do_Events();
    // Tells the window that controls or labels changed.
    void Changed() { Q_EMIT Controls_Changed(); }
    const Program_Files& files() const { return files_; }

    // ---- Process-wide state ----
    bool Shutting_Down = false;
    double Start_Tick = 0;
    std::array<double, 3> Last_Sample = {0, 0, 0}; // bytes out, bytes in, tick

    Settings settings;
    Statistics Stats;
    Controls C;
    SocketControl Socks;
    Messages Routes;
    Shared_Files Library;
    Library_Hashes Hashes; // the SHA-1 of each shared file, after each scan

    // Own address fields: the forced address when forcing is on, else the
    // listener's local address; the listening port.
    const QString& Own_Address() const;
    // The own address as the four octets of a pong.
    void Own_Address_Octets(char* out4) { own_octets_.Write(Own_Address(), out4); }
    int Own_Port() const;

    // ---- Housekeeping (connections/housekeeping.cpp) ----
    void tmr_Update_Timer();

    // ---- Shared files (library/ through engine/servent.cpp) ----
    void Scan_Files(); // the title and busy cursor around the library scan

    // ---- The subsystems ----
    Host_Catcher& catcher() { return catcher_; }
    const Host_Catcher& catcher() const { return catcher_; }
    Connections& connections() { return connections_; }
    const Connections& connections() const { return connections_; }
    Connection_Controls& connection_controls() { return connection_controls_; }
    Originating& originating() { return originating_; }
    Downloads& downloads() { return downloads_; }
    const Downloads& downloads() const { return downloads_; }
    Uploads& uploads() { return uploads_; }
    const Uploads& uploads() const { return uploads_; }
    Searches& searches() { return searches_; }
    const Searches& searches() const { return searches_; }
    Options& options() { return options_; }
    const Options& options() const { return options_; }

Q_SIGNALS:
    void Controls_Changed();
    // A download's connection closed after its file was written (not refused):
    // whole when every announced byte is there, else it can be resumed.
    void Download_Finished(const QString& file_name, const QString& path, bool whole);

private:
    // Socket events, from the socket control (SocketControl::Handler).
    void Sock_Connection_Request(qintptr handle) override { connections_.Accept_Connection(handle); }
    void Sock_Connected(int i) override { connections_.On_Connected(i); }
    void Sock_Data(int i, qint64 count) override;
    void Sock_Error(int i, int number, const QString& description) override
    {
        connections_.On_Error(i, number, description);
    }
    void Sock_Remote_Close(int i) override { connections_.On_Remote_Close(i); }

    QTimer tmr_Update; // 2500 ms, housekeeping
    QTimer tmr_Push;   // 65535 ms, repeats pending push requests
    Program_Files files_;
    Address_Octets own_octets_;
    Recorded_Prompts recorded_;
    Prompts* prompts_ = &recorded_;
    Window_Hooks no_window_;
    Window_Hooks* window_ = &no_window_;
    Clock default_clock_;
    const Clock* clock_ = &default_clock_;
    Downloads downloads_{*this};
    Uploads uploads_{*this};
    Searches searches_{*this};
    Options options_{*this};
    Host_Catcher catcher_{*this};
    Connection_Controls connection_controls_{*this};
    Originating originating_{*this};
    // Last: its records go first when the servent ends, while the rest still stands.
    Connections connections_{*this};
};

} // namespace qv
