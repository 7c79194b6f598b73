#pragma once
// The connection record: one per socket slot, holding whatever runs on that
// socket (a peer connection, an upload or a download): the receive buffer, the
// handshake and transfer state, per-connection counters and the two
// diagnostic texts shown by the socket status window.
#include "connections/deflate_stream.h"
#include "connections/handshake06.h"
#include "connections/recv_buffer.h"
#include "core/chunked_body.h"
#include "protocol/ipv4_host.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>

namespace qv {

class Servent;

// Connection types.
enum : qint16 {
    Type_Outgoing = 0, // outgoing peer connection; also a released record
    Type_Incoming = 1, // incoming connection, a peer after its handshake
    Type_Upload = 2,
    Type_Download = 3,
};

class Sockets {
public:
    Sockets(Servent& servent, int index);
    ~Sockets();
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;

    QString Current;
    // The last descriptor handled, as its kind and message ID, made into
    // text (the kind's name and the ID in hex) only when shown.
    QString Last() const;
    uint8_t Last_Function = 0;
    bool Has_Last = false;
    unsigned char Last_ID[16] = {};
    bool In_Use = true;
    QString Last_Error;
    bool Negotiated = false;
    RecvBuffer Byters;
    bool Buffer_Active = false;
    bool Buffer_Contains_Bytes = false;
    qint32 Sock_Index = 0;
    qint16 Connection_Type = Type_Outgoing;
    QString Sock_List_Key;
    qint32 Packets_Sent = 0;
    qint32 Packets_Received = 0;
    qint32 Packets_Dropped = 0;
    qint64 TotalSent = 0; // bytes of the transfer so far; 64-bit for files above 2 GB
    qint32 StartTime = 0;
    bool Sock_State = false;
    // When an accepted connection came in (the servent's tick), so that one
    // that never finishes its handshake or request can be closed.
    qint64 Accepted_At = 0;
    qint64 Dialled_At = 0; // when an outgoing connection was dialled (Servent::Tick)
    // An accepted connection whose first line has not yet told what it is.
    bool Unfinished() const { return In_Use && !Negotiated && Connection_Type == Type_Incoming; }

    // What runs on the connection when it carries a file (an upload, a
    // download, or the connection that answers a push).
    struct Transfer_State {
        qint16 Trans_File_Number = 0;      // 0 when no file is open
        std::unique_ptr<QFile> Trans_File; // the open file behind Trans_File_Number
        QString Trans_File_Error;          // why the last Open_Trans_File failed, in the system's words
        double Trans_File_Size = 0;
        double Trans_File_ID = 0;
        QString Trans_ClientID;
        qint64 Trans_Start = 0; // 64-bit: files above 2 GB resume and upload from the right offset
        // An upload: one past the last byte it sends (the file's size, or the end
        // of the range an HTTP/1.1 client asked), and whether the connection
        // waits for the client's next request once the upload is done.
        qint64 Trans_End = 0;
        bool Keep_Alive = false;
        QString Trans_FileName;
        // The GIV line a connection opened to answer a push sends once connected,
        // and where that connection goes (port 0 on any other connection).
        QByteArray Giv_Line;
        Ipv4_Host Push_Target;
        // A reply that was neither "200 OK" nor "404" (busy, refused): the
        // connection stays open, but nothing more it sends reaches the local file.
        // Set and cleared by the download code only.
        bool Download_Refused = false;
        QString Refused_Reply; // that reply's first line
        // A download's watch (transfers/download_watch.cpp): the stage it is
        // in, the tick that stage (or the rate window) began, and the body's
        // bytes as they came on the wire, at the window's start and in all.
        qint8 Download_Stage = 0;
        qint64 Stage_Tick = 0;
        qint64 Window_Bytes = 0;
        qint64 Body_Bytes = 0;
        // A whole file sent in answer to a request from an offset: its bytes
        // before this offset are compared with those the file holds, not written.
        qint64 Compare_Until = 0;
        // A body sent in chunks, decoded as it comes (none when not chunked).
        std::unique_ptr<Chunked_Body> Chunks;
    } Transfer;

    // The 0.6 side of a peer connection (connections/link06.cpp). A 0.6 link
    // makes us the leaf of an ultrapeer: nothing it sends is relayed to other
    // peers, and nothing from them goes to it.
    struct Link06_State {
        bool Hello = false;                // our outgoing hello is the 0.6 one
        bool Up = false;                   // the handshake done was the 0.6 one
        bool Known = false;                // a 0.6 source named the host: no 0.4 hello after a refusal
        QString Peer_Listen;               // where the peer takes connections ("a.b.c.d:port"), when known
        bool Await_Final = false;          // an ultrapeer's hello was answered 200; its own 200 is awaited
        bool Counted_In = false;           // counted in the servent's Ultrapeers_In until released
        QString Peer_Agent;                // the peer's User-Agent
        int Peer_Max_TTL = 0;              // the peer's X-Max-TTL; 0 when it gave none
        std::unique_ptr<Inflater> Inflate; // the peer's side, when it compresses
        std::unique_ptr<Deflater> Deflate; // ours, when we compress
        // Messages not sent because the compressed link's queue had no room for them.
        mutable qint64 Flow_Dropped = 0;
    } Link06;

    // Record (connections/sockets.cpp).
    void Kill_Me();
    qint64 Num_Buffed() const;
    QString Status_String() const;
    // Opens a file for this transfer (read or read-write without truncation)
    // and gives it a file number; closes any file open before. A download's
    // file is written unbuffered, and only a regular file is written: with
    // create_new the file must not exist yet (it is made, exclusively).
    bool Open_Trans_File(const QString& path, bool write, bool create_new = false);
    void Close_Trans_File();

    // Receive path (connections/receive_path.cpp).
    void Get_Socket_Contents(qint64 count);
    // Bytes that arrived on this connection, appended and handed on (the part
    // of the receive path after the read).
    void Receive_Bytes(const QByteArray& data);
    void Trim_Bytes(qint64 n); // removes the first n bytes
    // A kept-alive upload connection goes back to waiting for a request; what
    // already arrived stays in the buffer for the upload side to take.
    void Await_Next_Request();
    QString Buffer_Text(qint64 n) const;

    // Descriptor processor (protocol/process_descriptors.cpp and the handlers).
    // While its pass runs, the processor takes more bytes from the socket
    // only while the buffer holds fewer than this.
    static constexpr qsizetype Receive_High_Water = 64 * 1024;
    // The buffer of an accepted connection that has not finished its
    // handshake or request: a 0.6 handshake block's 8 KB with room to spare.
    static constexpr qsizetype Unfinished_Buffer_Limit = 16 * 1024;
    void Process_Descriptors();
    // Shared steps of the handlers. Entering: the "Doing" status, Last (from
    // the descriptor at the front of the buffer) and the kind's in-counter.
    // Flood relay: the forwarded copy to every other usable peer connection.
    // Route-back: the forwarded copy to slot r when it is a usable peer
    // connection (also when r is this record's own slot). Both do nothing
    // unless the forwarding rule holds, and count each send with the kind's
    // out-counter.
    void Enter_Handler(uint8_t function);
    void Flood_Relay(const char* d, int size, uint8_t function);
    void Route_Back(int r, const char* d, int size, uint8_t function);

    // Download reception (transfers/download_reception.cpp).
    void Put_Download_Bytes_InFile();

    Servent& S;

private:
    // Handshakes and classification (connections/receive_path.cpp).
    void Handshake_Out();
    void Handshake_In();
    void Overflow();
    // Bytes as the peer meant them (inflated on a compressed link), appended and handed on.
    void Receive_Plain(const QByteArray& data);
    bool Inflate_Pending(); // true when it handed on inflated bytes

    // The 0.6 handshakes and messages (connections/link06.cpp).
    void Hello06_Out();
    void Hello06_In();
    void Link06_Up(const Handshake_Block& reply);
    void Accept06(const Handshake_Block& hello); // an ultrapeer's hello, answered 200
    void Final06_In();                           // the ultrapeer's own 200 after ours
    void Link06_Begin(bool we_compress, bool it_compresses);
    void Refused06(const QString& status, bool dial_04); // dial_04: dial the host again with 0.4
    void Close_Link(const QString& why);
    void Handle_Bye(int length);
    void Skip_Message(int length);
    // The packed hosts ("IPP") of a 0.6 pong's GGEP block, for the catcher.
    void Take_Pong_Hosts(int length);
    // How far the classification of an incoming connection has searched its
    // growing buffer, so a peer that trickles bytes costs O(bytes) in all.
    struct Scan_State {
        qsizetype crlf = 0; // bytes searched for CR LF CR LF
        qsizetype lf = 0;   // bytes searched for LF
        bool crlf_found = false, lf_found = false;
    } Scan;

    // Handlers of the descriptor processor; each removes its descriptor.
    void Handle_Ping(const QString& id, int length);
    void Handle_Pong(const QString& id, int length);
    void Handle_Query(const QString& id, int length);
    void Handle_Query_Hit(const QString& id, int length);
    void Handle_Push(const QString& id, int length);
    void Remove_Descriptor(int length); // its header and payload
    qint64 Removed_Descriptors = 0;     // raised by Remove_Descriptor; the framing loop's guard reads it
    // A search the user banned, or (judge_repeats) the fourth of a run of equal texts.
    bool Search_Is_Banned(const QString& text, bool judge_repeats);

    friend class Servent;
    friend class Connections;
};

} // namespace qv
