#pragma once
// The downloads: the queue, the download list, the start of a download
// (direct or by push), the reception of its answer and body, the local files
// they write (transfers/download_store.h), and the actions of the two
// download lists.
//
// Defined in transfers/downloads.cpp (queue, start, GIV, list actions),
// transfers/download_reception.cpp (answer, body, end of a download),
// transfers/download_store.cpp (the file each download writes) and
// transfers/download_checks.cpp (busy sources asked again later, the content
// of a finished download checked against its hash).
#include "core/list_table.h"
#include "transfers/download_store.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

class QThread;

namespace qv {

class Servent;

class Downloads {
public:
    explicit Downloads(Servent& s);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    int Downloads_Running = 0;
    QString Pending_Downloads; // the state file's pending downloads, until they are queued
    int maxdl = 1;
    ListTable lv_Download{QStringLiteral("lv_Download")};
    ListTable lv_Download_Queue{QStringLiteral("lv_Download_Queue")};

    void Queue_Download(const QString& D_File_Name, double D_File_Size, const QString& D_Info);
    void Queue_Pending_Downloads(); // those the state file listed
    void Add_Pending_Downloads(const QString& entries) { Pending_Downloads += entries; } // the state file's, read at start
    void Set_Max_Downloads(int n) { maxdl = n; } // from the settings file, at start
    // A push request for a download is about to go out: the download holds a
    // slot (taken once, however often it is asked again), shows "Requesting
    // Push" and has no connection. Answers the file index and the servent
    // identifier of its location; false when there is no such download.
    bool Await_Push(const QString& D_File_Name, QString& file_index, QString& servent_id);
    QStringList Awaiting_Push() const; // the downloads whose push request waits for its GIV, in row order
    void Flood_DL_From_Queue();
    void Start_Download(const QString& D_File_Name, double D_File_Size, const QString& D_Info, bool Resuming);
    void Push_Download_Giv(int i, const QString& T); // a GIV line arrived on slot i
    QByteArray Download_Request(int i, bool push) const;

    // The files the downloads write (transfers/download_store.h).
    Download_Store& store() { return store_; }
    const Download_Store& store() const { return store_; }

    // The reception (transfers/download_reception.cpp).
    void Download_Reply_Header(int i);
    void Download_Remote_Close(int i);
    void Download_Error(int i, int number, const QString& description);
    void Download_Overflow(int i);
    // The body ended (the other side closed, or an HTTP/1.1 body reached its
    // length): complete, interrupted, to be checked against its hash, or a
    // part of the file whose next part is asked (on the same connection while
    // its source keeps it).
    void Download_Body_Done(int i);

    // Busy sources and the check of the content (transfers/download_checks.cpp).
    // A download whose source said when to ask again gives back its slot and
    // waits until then; Retry_Waiting_Downloads starts those whose time came.
    void Wait_For_Retry(const QString& D_File_Name, qint64 seconds);
    void Retry_Waiting_Downloads();
    // A whole download of a file its hit named by content: its SHA-1 is
    // computed on a thread of its own, then the file takes its final name, or
    // a name that says it is damaged.
    void Verify_Download(const QString& D_File_Name);
    // A download that failed at its source moves to the next source of the
    // same content its search row listed, resuming there; false when there is
    // none left.
    bool Try_Next_Source(const QString& D_File_Name);

    // The deadlines of a download's stages (transfers/download_watch.cpp):
    // a download that misses one ends, keeping its partial file, gives its
    // slot back and goes on to its next source; its row says which stage it
    // was. A connection not made in time counts as one that timed out (a
    // push is asked). Tests shorten them.
    struct Deadlines {
        qint64 connect_ms = 30000;     // from the start to the connection
        qint64 head_ms = 60000;        // from the request to the head of a reply that brings the body
        qint64 first_byte_ms = 60000;  // from that head to the body's first byte
        qint64 window_ms = 60000;      // a running body: each window of this length brings
        qint64 floor_bytes = 1024;     // at least this many bytes
        qint64 look_ms = 1000;         // how often the deadlines are looked at
    } deadlines;
    // The request of the download on slot i went out: its reply is awaited.
    void Request_Sent(int i);
    // Ends every download whose stage is past its deadline.
    void Check_Deadlines();
    // Looks at the deadlines while any download runs.
    void Watch_Deadlines();

    // Download-list and queue actions.
    void Resume_Download(const QString& key);
    void Abort_Download(const QString& key);
    void Clear_Download();
    void Set_txt_MaxDL(const QString& text);
    void Remove_Queue_Selected();
    void Queue_Key(int key, bool shift); // Qt::Key_Up / Key_Down with Shift, Key_Delete
    void Abort_Selected_Downloads();
    void Resume_Selected_Downloads();
    void Remove_Selected_Downloads(); // running ones are aborted first
    void Open_Focused_Download();     // the file, with the desktop's program for it
    void Open_Download_Folder();
    void Set_chk_AutoClearDownload(bool on);

    // A pause of every transfer (transfers/transfer_pause.h): each running
    // download stops and keeps its partial file, its row reading "Paused at";
    // nothing starts from the queue until the pause ends, when the paused rows
    // start again from where they stopped and the queue runs.
    void Set_Paused(bool on);
    bool Paused() const { return paused_; }

private:
    void Download_Verified(const QString& D_File_Name, QThread* thread, const QString& path, int outcome,
                           const QByteArray& sha1);

    // Closes the connection that still carries a running download and gives
    // its slot back; the bytes it had received.
    qint64 Stop_Running(const QString& key);

    Servent& S;
    Download_Store store_{S};
    bool paused_ = false;
    QTimer tmr_Retry; // looks for downloads whose wait is over
    QTimer tmr_Deadline; // looks for downloads past a deadline
    std::vector<std::unique_ptr<QThread>> verifiers_;
    std::atomic<bool> stopping_{false}; // the servent goes: running checks give up
};

} // namespace qv
