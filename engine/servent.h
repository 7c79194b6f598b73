#pragma once
// The servent: all process-wide state in one object (connection records,
// counters, routing table, host catcher, shared-file library, list tables and
// controls) and the operations on it. Several servents can live in one process,
// each with its own program folder, and talk to each other over 127.0.0.1.
//
// The operations are implemented by subsystem, each in its own file:
//   engine/servent.cpp        start-up, shutdown, timers, socket events
//   connections/listener.cpp      listener, slots, outgoing connections, events
//   connections/host_catcher.cpp  host catcher
//   connections/originating.cpp   own pings, queries and pushes
//   connections/housekeeping.cpp  the update tick and statistics
//   transfers/*.cpp               downloads, uploads, web page, throttle
//   settings/*.cpp                settings file, state file, options rules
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
#include "protocol/statistics.h"
#include "settings/settings.h"
#include "transfers/download_file.h"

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
    int Downloads_Running = 0;
    int Uploads_Running = 0;
    QStringList Active_Uploads; // Sock_List_Key of every running upload, in order of start
    bool Shutting_Down = false;
    double Start_Tick = 0;
    std::array<double, 3> Last_Sample = {0, 0, 0}; // bytes out, bytes in, tick
    std::array<QString, 3> Last_Searches;
    QHash<QString, QString> Banned_Searches; // key: first 10 characters upper-cased
    QSet<QString> Ignored_Hosts;
    QString Pending_Downloads;
    int maxdl = 1;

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
    ListTable lv_Download{QStringLiteral("lv_Download")};
    ListTable lv_Download_Queue{QStringLiteral("lv_Download_Queue")};
    ListTable lv_Upload{QStringLiteral("lv_Upload")};
    std::array<ListTable, 3> lv_Search{ListTable{QStringLiteral("lv_Search0")}, ListTable{QStringLiteral("lv_Search1")},
                                       ListTable{QStringLiteral("lv_Search2")}};
    ListTable lv_Monitor{QStringLiteral("lv_Monitor")};

    QTimer tmr_Upload;   // throttle interval, upload streaming
    QTimer Search_Timer; // 5000 ms, the pause between two searches

    // Own address fields: the forced address when forcing is on, else the
    // listener's local address; the listening port.
    QString Own_Address() const;
    // The own address as the four octets of a pong.
    void Own_Address_Octets(char* out4) { own_octets_.Write(Own_Address(), out4); }
    int Own_Port() const;

    // ---- Banned searches (settings/options_rules.cpp) ----
    static QString Ban_Key(const QString& text) { return text.left(10).toUpper(); }
    bool Ban_Search(const QString& text); // false when its key is taken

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
    void Do_Search(int s);
    void Butt_Search_Stop_Click(int s);
    void Send_Push_Request(const QString& D_File_Name);
    void tmr_Push_Timer();
    void Search_Timer_Timer();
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

    // ---- Housekeeping (connections/housekeeping.cpp) ----
    void tmr_Update_Timer();

    // ---- Shared files (library/ through engine/servent.cpp) ----
    void Scan_Files(); // the title and busy cursor around the library scan

    // ---- Downloads (transfers/downloads.cpp, transfers/download_reception.cpp) ----
    void Queue_Download(const QString& D_File_Name, double D_File_Size, const QString& D_Info);
    void Flood_DL_From_Queue();
    void Start_Download(const QString& D_File_Name, double D_File_Size, const QString& D_Info, bool Resuming);
    void Push_Download_Giv(int i, const QString& T); // a GIV line arrived on slot i
    QByteArray Download_Request(int i, bool push) const;
    // The download's file (transfers/download_files.cpp): the folder with a
    // "/" at its end, empty when none is set; the name a download is stored
    // under when its own name is free ("/", backslash and ":" made "_"); a free
    // final name; the file a download writes, chosen when it is first queued
    // or started; its rename once whole; the slot carrying it.
    QString Download_Folder() const;
    QString Local_File_Path(const QString& D_File_Name) const;
    QString Free_Name(const QString& wanted, const QString& owner) const;
    Download_File& Claim_Download_File(const QString& D_File_Name);
    QString Part_Path(const QString& D_File_Name) const;
    // The download's file as it is now: its final name once finished, else its partial file.
    QString Download_Path(const QString& D_File_Name) const;
    bool Finish_Download_File(const QString& D_File_Name, QString* why);
    void Forget_Download_File(const QString& D_File_Name); // once no row names it
    void Set_Download_Slot(const QString& D_File_Name, int slot);
    int Download_Slot(const QString& D_File_Name) const;
    QHash<QString, Download_File> Download_Files; // by D_File_Name: every queued or listed download
    qint16 Next_File_Number = 0;                  // the file number of the last file a record opened
    void Resume_Download(const QString& key);
    void Abort_Download(const QString& key);
    void Clear_Download();
    void Download_Reply_Header(int i);
    void Download_Remote_Close(int i);
    void Download_Error(int i, int number, const QString& description);
    void Download_Overflow(int i);
    void Set_txt_MaxDL(const QString& text);
    // Search-list and queue actions.
    void Butt_Download_Click(int s); // queue every selected result of slot s
    void lv_Search_DblClick(int s);  // queue the focused row, show the downloads view
    void mnuSearch_Download(int s);
    void mnuSearch_Ignore(int s);
    void mnuSearch_Copy(int s);
    void Remove_Queue_Selected();
    void Queue_Key(int key, bool shift); // Qt::Key_Up / Key_Down with Shift, Key_Delete
    void Abort_Selected_Downloads();
    void Resume_Selected_Downloads();
    void Remove_Selected_Downloads(); // running ones are aborted first
    void Open_Focused_Download();     // the file, with the desktop's program for it
    void Open_Download_Folder();

    // ---- Uploads (transfers/uploads.cpp, transfers/upload_stream.cpp) ----
    void Do_Upload(const QString& Request_String, int Socket_Number);
    void tmr_Upload_Timer();
    void Set_sld_Throttle(int value);
    void Upload_Remote_Close(int i);
    void Upload_Error(int i, int number, const QString& description);
    void Upload_Overflow(int i);
    void Abort_Upload(const QString& key);
    void Clear_Uploads();
    void Abort_Selected_Uploads();
    // How many uploads may run at once, as the upload box last read.
    double Upload_Limit() const { return upload_limit_; }
    // Whether a push naming this servent may open a connection to target:
    // a dialable address, no connection to it still waiting for its request,
    // and fewer such waiting connections than free upload slots.
    bool Push_Connection_Allowed(const Ipv4_Host& target) const;
    // The one 8192-byte buffer every upload is read into at each tick.
    QByteArray Upload_Chunk;

    // ---- Settings and state (settings/*.cpp) ----
    void Load_Settings();
    void Apply_Settings();
    void Save_Settings();
    void Save_State_File();
    void Load_State_File();
    void Queue_Pending_Downloads();
    void Set_Table_Columns();
    // Options-dialog rules.
    void cmd_Save_Path_Chosen(const QString& folder);
    void cmd_Add_Share_Folder_Chosen(const QString& folder);
    void cmd_Rescan_Click();
    void Set_chk_Path(bool on);
    void Set_chk_Scan_All(bool on);
    void Set_txt_Search_Num_To_Return(const QString& text);
    void Set_chk_ForceIP(bool on);
    void cmd_Update_Click();
    void Set_cmb_ConSpeed(int index);
    void Set_txt_ConSpeed(const QString& text);
    void Remove_Banned_Search(int row); // row of lst_Banned_Msg, from 0; -1 when none is selected
    void Add_Banned_Search();           // asks for the text
    void Clear_Banned_Searches();
    enum class Ignored_Kind { Vbs, Htm, Fp }; // the spam boxes: queries for such files are not answered
    void Set_chk_Ignore(Ignored_Kind which, bool on);
    void cmd_Restore_Connects_Click();
    void cmd_Apply_New_Connects_Click();
    void Set_txt_MaxTTL(const QString& text);
    void Set_txt_MYTTL(const QString& text);
    void Set_txt_Host_Num(const QString& text);
    // Main-window handlers that are rules, not drawing.
    void Set_chk_Hits(bool on);
    void Set_txt_Mon_Show(const QString& text);
    void lv_Monitor_DblClick();
    void Set_chk_Sort(bool on);
    void Set_chk_Connect06(bool on) { settings.connect06 = on ? 1 : 0; }
    void Set_chk_Sort_Search(int s, bool on);

    // ---- Values of the window's boxes that no rule reacts to at once ----
    void Set_txt_MaxUL(const QString& text);
    void Set_chk_AutoClearUploads(bool on) { C.chk_AutoClearUploads = on; }
    void Set_chk_AutoClearDownload(bool on) { C.chk_AutoClearDownload = on; }
    void Set_chk_Monitor(bool on) { C.chk_Monitor = on; }
    void Set_txt_Min_Speed(const QString& text) { C.txt_Min_Speed = text; }
    void Set_txt_Search(int s, const QString& text);
    void Set_Current_View(int index) { C.Current_View = index; }
    void Set_Current_Search(int s) { C.Current_Search = s; }
    // The skin file the window shows, and the folder the options dialog
    // lists skins from, kept for the next start.
    void Set_Skin(const QString& path) { settings.skin = path; }
    void Set_Skins_Folder(const QString& folder)
    {
        C.skin_file_folder = folder;
        settings.skin_folder = folder;
    }
    // Options-dialog boxes that take effect when their button is pressed.
    void Set_txt_SearchPath(const QString& text) { C.txt_SearchPath = text; }
    void Set_txt_Ext(const QString& text) { C.txt_Ext = text; }
    void Set_chk_Enable_Server(bool on) { C.chk_Enable_Server = on; }
    void Set_txt_ForcedIP(const QString& text) { C.txt_ForcedIP = text; }
    void Set_txt_Port(const QString& text) { C.txt_Port = text; }
    void Set_txt_Conn_Str(const QString& text) { C.txt_Conn_Str = text; }
    void Set_txt_Conn_OK_Str(const QString& text) { C.txt_Conn_OK_Str = text; }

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
    double upload_limit_ = 0;     // Upload_Limit
    QString folder_;
    Address_Octets own_octets_;
    Recorded_Prompts recorded_;
    Prompts* prompts_ = &recorded_;
    Window_Hooks no_window_;
    Window_Hooks* window_ = &no_window_;
    Clock default_clock_;
    const Clock* clock_ = &default_clock_;
};

} // namespace qv
