#pragma once
// The uploads: a request answered (transfers/uploads.cpp), the bodies
// streamed at the throttle's pace and the end of an upload
// (transfers/upload_stream.cpp), and the bound on connections that pushes open.
#include "core/list_table.h"

#include <QByteArray>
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

    void Do_Upload(const QString& Request_String, int Socket_Number);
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
    double upload_limit_ = 0; // Upload_Limit
    bool paused_ = false;
};

} // namespace qv
