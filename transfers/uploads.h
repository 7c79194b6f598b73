#pragma once
// The uploads: a request answered (transfers/uploads.cpp), the bodies
// streamed at the throttle's pace and the end of an upload
// (transfers/upload_stream.cpp), and the bound on connections that pushes open.
#include "connections/sockets.h"
#include "core/list_table.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimer>

namespace qv {

class Servent;
struct Ipv4_Host;

class Uploads {
public:
    explicit Uploads(Servent& s) : S(s) {}
    Uploads(const Uploads&) = delete;
    Uploads& operator=(const Uploads&) = delete;

    int Uploads_Running = 0;
    QStringList Active_Uploads; // Sock_List_Key of every running upload, in order of start
    ListTable lv_Upload{QStringLiteral("lv_Upload")};
    QTimer tmr_Upload; // throttle interval, upload streaming
    // The one 8192-byte buffer every upload is read into at each tick.
    QByteArray Upload_Chunk;

    // The requests waiting on a connection whose head has arrived, answered in
    // turn: each one answered without a body on a kept connection lets the
    // next be taken in the same call, until one starts a file, closes the
    // connection, or the buffer holds no whole head.
    void Do_Upload(int Socket_Number);
    // A kept connection whose upload ended takes the requests sent behind it.
    void Next_Request(int Socket_Number);

    // What one connection may hold of the request side: a request head, and
    // the requests queued behind a running upload. Bytes beyond them are left
    // in the socket (TCP's window slows the client) until the upload ends.
    static constexpr qsizetype Max_Request_Head = Sockets::Unfinished_Buffer_Limit;
    static constexpr qsizetype Pipeline_Limit = 16 * 1024;
    // Answers waiting to be sent on one connection above which its next
    // request is not answered (nor read) until the client has taken them.
    static constexpr qint64 Answer_Queue_Limit = 64 * 1024;
    // An upload whose client takes no byte for this long loses its slot. A
    // setting of the servent so that a test can shorten it.
    qint64 Stall_Limit_Ms = 60000;
    void tmr_Upload_Timer();
    void Set_sld_Throttle(int value);
    void Upload_Remote_Close(int i);
    void Upload_Error(int i, int number, const QString& description);
    void Upload_Overflow(int i);
    void Abort_Upload(const QString& key);
    void Clear_Uploads();
    void Abort_Selected_Uploads();
    void Set_txt_MaxUL(const QString& text);
    void Set_chk_AutoClearUploads(bool on);
    // How many uploads may run at once, as the upload box last read.
    double Upload_Limit() const { return upload_limit_; }
    // Whether a push naming this servent may open a connection to target:
    // a dialable address, no connection to it still waiting for its request,
    // and fewer such waiting connections than free upload slots.
    bool Push_Connection_Allowed(const Ipv4_Host& target) const;

    // A pause of every transfer (transfers/transfer_pause.h): the running
    // uploads end, and until it ends every request gets the answer of a full
    // set of upload slots and no push opens a connection.
    void Set_Paused(bool on);
    bool Paused() const { return paused_; }
    // Whether a new upload must wait: every slot taken, or a pause.
    bool Slots_Full() const { return paused_ || Upload_Limit() <= Uploads_Running; }

private:
    Servent& S;
    // When each running upload (by key) last got a byte taken.
    QHash<QString, qint64> progress_at_;
    // Kept connections whose answers wait in their send queue: the upload
    // timer takes their next request once the client has read them.
    QList<int> held_;
    void Take_Held();
    // Readies a kept connection for its next request when a whole or partial
    // one is at hand; false when there is none yet or the client must read first.
    bool Take_Next(int i);

public:
    // The upload with this key got bytes taken now; whether it has got none
    // for Stall_Limit_Ms (internal to the upload side).
    void Note_Progress(const QString& key);
    bool Stalled(const QString& key) const;
    void Forget_Progress(const QString& key) { progress_at_.remove(key); }
    bool Holds(int i) const { return held_.contains(i); }
    void Forget_Held(int i) { held_.removeOne(i); }
    double upload_limit_ = 0; // Upload_Limit
    bool paused_ = false;
};

} // namespace qv
