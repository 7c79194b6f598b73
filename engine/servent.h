#pragma once
// The servent: the composition root. It owns the subsystem objects (downloads,
// uploads, searches, options), the shared state they all read (settings,
// controls, list tables of the connection views, routing table, statistics,
// host catcher, library) and, for now, the connections group itself. Several
// servents can live in one process, each with its own program folder, and
// talk to each other over 127.0.0.1.
//
// Where the operations of the connections group and the root are defined:
//   engine/servent.cpp            start-up, shutdown, timers, socket events
//   connections/listener.cpp      listener, slots, outgoing connections, events
//   connections/host_catcher.cpp  host catcher
//   connections/originating.cpp   own pings and pushes
//   connections/link06.cpp        0.6 links
//   connections/housekeeping.cpp  the update tick and statistics
#include "connections/bootstrap.h"
#include "connections/dial_rate.h"
#include "connections/hosts.h"
#include "connections/sockets.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/list_table.h"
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
    QString Program_Folder() const { return folder_; }
    QString Ini_Path() const;
    QString Net_Path() const;
    QString Hash_Cache_Path() const; // quorvane.hashes, beside the settings

    // Records of the slots, created on first touch.
    Sockets& Rec(int i);
    bool Has_Rec(int i) const { return i >= 0 && size_t(i) < Socket_Records.size() && Socket_Records[size_t(i)]; }

    // ---- Process-wide state ----
    std::vector<std::unique_ptr<Sockets>> Socket_Records;
    int Max_Sock = -1;
    int Outgoing_Count = 0;
    int Incoming_Count = 0;
    bool Shutting_Down = false;
    double Start_Tick = 0;
    std::array<double, 3> Last_Sample = {0, 0, 0}; // bytes out, bytes in, tick
    QSet<QString> Ignored_Hosts;

    Settings settings;
    Statistics Stats;
    Controls C;
    SocketControl Socks;
    Messages Routes;
    Hosts Host_List;
    Shared_Files Library;
    Library_Hashes Hashes; // the SHA-1 of each shared file, after each scan

    ListTable lv_Connections{QStringLiteral("lv_Connections")};
    ListTable lv_Host_Catcher{QStringLiteral("lv_Host_Catcher")};

    // Own address fields: the forced address when forcing is on, else the
    // listener's local address; the listening port.
    QString Own_Address() const;
    // The own address as the four octets of a pong.
    void Own_Address_Octets(char* out4) { own_octets_.Write(Own_Address(), out4); }
    int Own_Port() const;

    // ---- Listener and connections (connections/listener.cpp) ----
    void Init_Listen_Port();
    // A listening port for this run only (the command line's --port): the
    // first listening takes it, while the port box, and so the settings file,
    // keeps the saved port. Later changes of the port box listen as usual.
    void Set_Run_Port(int port) { run_port_ = port; }
    // Slots the servent keeps at most; beyond them Get_New_Socket answers -1
    // and the caller drops its connection.
    static constexpr int Max_Slots = 4096;
    int Get_New_Socket(); // -1 when no slot can be had
    // An accepted connection that has not finished its handshake or sent its
    // request within this time is closed; our own connects keep their timeout.
    static constexpr qint64 Unfinished_Limit_Ms = 20000;
    void Close_Unfinished_Connections(); // those past the limit
    // The slots that may hold a peer connection past its handshake, in slot
    // order: the relay and the broadcasts go through these, not through every
    // slot up to Max_Sock, so idle and unfinished connections cost them
    // nothing. A slot joins when its handshake is done and leaves when its
    // record is released; whoever goes through the list still checks each slot.
    std::vector<int> Peer_Slots;
    void Add_Peer_Slot(int i);
    void Remove_Peer_Slot(int i);
    // Closes the oldest unfinished accepted connection to free its slot;
    // false when there is none.
    bool Close_Oldest_Unfinished();
    void Add_Connections(QString& New_Host);
    void Add_Connections_Text(const QString& host)
    {
        QString h = host;
        Add_Connections(h);
    }
    void Flood_From_Catcher();
    void Remove_Connection(const QString& key);
    void Accept_Connection(qintptr handle);
    void On_Connected(int i);
    void On_Error(int i, int number, const QString& description);
    void On_Remote_Close(int i);
    void On_Release(int i);
    void Drop_Peer_Row(const Sockets& r);
    QString Status_Report() const; // the status report of all slots
    // Connection-view actions.
    void Remove_Selected_Connections();
    void Drop_All_Connections();  // and keep none up
    void Connect_To_Typed_Host(); // the address in txt_New_Connection
    void Show_Status_Window();    // the status report of all slots
    void Connect_Selected_Hosts();
    void Remove_Selected_Hosts();
    void Clear_Host_Catcher();
    void Set_txt_New_Connection(const QString& text);
    void Set_txt_KeepConUp(const QString& text);
    void Set_txt_Incoming_Max(const QString& text);
    void lv_Host_Catcher_DblClick();

    // ---- Host catcher (connections/host_catcher.cpp) ----
    void Add_Host_To_Catcher(const Host& New_Host);

    // ---- Originating (connections/originating.cpp) ----
    void Do_Init();
    void Do_Init_One(int slot);
    void Send_Push_Request(const QString& D_File_Name);
    void tmr_Push_Timer();
    bool Is_Peer_Connection(int i) const; // connected, of a type below 2, handshake done
    // Sends a descriptor on slot i and counts it (Packets_Sent, messages and bytes out);
    // the kind's out-counter is the caller's.
    void Send_Descriptor(int i, const char* data, int size);

    // ---- 0.6 links (connections/link06.cpp) ----
    QByteArray Hello06_Bytes() const; // "GNUTELLA CONNECT/0.6" and our headers as a leaf
    // Sends on a peer connection, compressed when that link agreed to it.
    qint64 Send_Peer(int i, const char* data, qint64 size);
    qint64 Send_Peer(int i, const QByteArray& data) { return Send_Peer(i, data.constData(), data.size()); }
    // Hosts that answered our 0.6 hello as only a 0.4 servent does; they are
    // dialled with the 0.4 hello from then on.
    QSet<QString> Dial_04_Hosts;
    // The query routing table of the shared files, as RESET and PATCH messages,
    // sent on a new 0.6 link and again to all of them when a rescan changed it.
    QList<QByteArray> Routing_Table_Messages() const;
    void Send_Routing_Table(int i);
    void Send_Changed_Routing_Tables();
    QList<QByteArray> Sent_Routing_Table;
    // Hosts learnt from a 0.6 source (a pong's packed hosts, X-Try-Ultrapeers)
    // go into the host catcher marked 0.6: dialled with the 0.6 hello only.
    // At most Packed_Hosts_Max are taken from one list; the catcher's own
    // bound applies as for every host.
    static constexpr int Packed_Hosts_Max = 50;
    void Catch_06_Hosts(const QList<Ipv4_Host>& hosts, int slot);
    QSet<QString> Hosts06; // catcher rows marked 0.6; taken out when dialled
    // Ultrapeers that dialled us and are linked. They share the keep-up
    // number with the connections we dial: one is taken while the two
    // together are fewer than keep-up, and the catcher is dialled for the rest.
    int Ultrapeers_In = 0;
    // The dials of each host (all dials count; only our own are held back).
    Dial_Rate Dials;
    // A connection that ended with a refusal or a reason keeps its row, without
    // a slot, for Ended_Row_Ms so the text can be read; the housekeeping tick
    // then removes it, and a new dial of the same host replaces it at once.
    static constexpr qint64 Ended_Row_Ms = 30000;
    QHash<QString, qint64> Ended_Rows;         // key of the row -> tick it ended
    void Remove_Ended_Rows();                  // those past their time
    bool Remove_Ended_Row(const QString& key); // false when the row is no ended one
    // The user's bootstrap list (settings.bootstrap, connections/host_catcher.cpp):
    // asked when the catcher is empty and fewer links than keep-up are up, at
    // most once in Bootstrap_Pause_Ms, or at once when the user asks for
    // more hosts. What each entry gave the last time is in Bootstrap_Results.
    static constexpr qint64 Bootstrap_Pause_Ms = 60000;
    void Bootstrap_Now();
    void Bootstrap_If_Needed();
    // One line of the settings file: a line end typed or pasted is a blank.
    void Set_txt_Bootstrap(const QString& text)
    {
        settings.bootstrap = QString(text).replace(u'\r', u' ').replace(u'\n', u' ');
    }
    Web_Caches Caches;
    std::optional<qint64> Last_Bootstrap;
    QStringList Bootstrap_Results;

    // ---- Housekeeping (connections/housekeeping.cpp) ----
    void tmr_Update_Timer();

    // ---- Shared files (library/ through engine/servent.cpp) ----
    void Scan_Files(); // the title and busy cursor around the library scan

    // The file number of the last file a record opened.
    qint16 Next_File_Number = 0;

    // ---- Main-window rules of the connection lists ----
    void Set_chk_Sort(bool on);
    void Set_chk_Connect06(bool on) { settings.connect06 = on ? 1 : 0; }
    void Set_Close_To_Tray(bool on) { settings.close_to_tray = on ? 1 : 0; }
    void Set_Current_View(int index) { C.Current_View = index; }

    // ---- The subsystems ----
    Downloads& downloads() { return downloads_; }
    const Downloads& downloads() const { return downloads_; }
    Uploads& uploads() { return uploads_; }
    const Uploads& uploads() const { return uploads_; }
    Searches& searches() { return searches_; }
    const Searches& searches() const { return searches_; }
    Options& options() { return options_; }
    const Options& options() const { return options_; }

    // ---- Socket events (SocketControl::Handler) ----
    void Sock_Connection_Request(qintptr handle) override { Accept_Connection(handle); }
    void Sock_Connected(int i) override { On_Connected(i); }
    void Sock_Data(int i, qint64 count) override;
    void Sock_Error(int i, int number, const QString& description) override { On_Error(i, number, description); }
    void Sock_Remote_Close(int i) override { On_Remote_Close(i); }

Q_SIGNALS:
    void Controls_Changed();
    // A download's connection closed after its file was written (not refused):
    // whole when every announced byte is there, else it can be resumed.
    void Download_Finished(const QString& file_name, const QString& path, bool whole);

private:
    QTimer tmr_Update; // 2500 ms, housekeeping
    QTimer tmr_Push;   // 65535 ms, repeats pending push requests
    // Flood_From_Catcher runs as a loop: a call made while it runs (from
    // Add_Connections) asks it for one more round instead of nesting.
    bool Flooding = false;
    bool Flood_Again = false;
    std::optional<int> run_port_; // Set_Run_Port
    QString folder_;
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
};

} // namespace qv
