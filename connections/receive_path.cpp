// The receive path: every byte that reaches the servent is appended to its
// connection's buffer here, the buffer's size is guarded, and the buffer is
// handed on by the connection's state: the handshake of a new connection, the
// classification of an incoming one (peer, upload request, push answer), the
// descriptor processor, or the download reception.
#include "engine/servent.h"

#include "connections/classify.h"
#include "core/text_numbers.h"
#include "settings/settings.h"

#include <QByteArrayView>
#include <algorithm>

namespace qv {

namespace {

// The highest index a buffer may have when new bytes arrive, while no
// descriptor framing bounds it (a handshake, a request, a reply header): a
// buffer that already holds more than Buffer_Limit + 1 bytes ends its
// connection. An accepted one that has not finished its handshake or request
// may hold Sockets::Unfinished_Buffer_Limit bytes at most. A peer's buffer is
// bounded by its framing instead: the processor takes no more bytes above
// Receive_High_Water, and a single descriptor longer than Frame_Limit ends
// the connection.
constexpr qsizetype Buffer_Limit = 500000;
// Inflated bytes handed on at a time, and the buffer above which the rest
// waits in the inflater: more than any one 0.6 message, so a message that
// straddles the bound is always completed.
constexpr qsizetype Inflate_Step = 65536;
constexpr qsizetype Inflated_Buffer_Bound = 256 * 1024;

constexpr int Connect_Line_Size = Connect_String_Length + 2; // 22
constexpr int OK_Line_Size = Connect_OK_String_Length + 2;   // 13

// The handshake lines at their full fixed length, LF LF, one byte a character.
QByteArray Connect_Line(const Settings& s)
{
    return To_Wire(Fit_Fixed(s.connect_string, Connect_String_Length)) + "\n\n";
}

QByteArray OK_Line(const Settings& s)
{
    return To_Wire(Fit_Fixed(s.connect_OK_string, Connect_OK_String_Length)) + "\n\n";
}

// Searches the buffer for the end of a request head, a line feed followed
// by an empty line (CR LF or a bare LF), from where the last search stopped.
bool Find_Head_End(const RecvBuffer& b, qsizetype& searched)
{
    const qsizetype size = b.size();
    if (searched > size)
        searched = 0;
    for (qsizetype k = std::max<qsizetype>(0, searched - 2); k + 1 < size; ++k) {
        if (b.data()[k] != '\n')
            continue;
        if (b.data()[k + 1] == '\n' || (k + 2 < size && b.data()[k + 1] == '\r' && b.data()[k + 2] == '\n')) {
            searched = size;
            return true;
        }
    }
    searched = size;
    return false;
}

// Searches the buffer for a byte sequence from where the last search stopped,
// going back far enough that a sequence split across two arrivals is found.
bool Find_From(const RecvBuffer& b, qsizetype& searched, QByteArrayView what)
{
    const qsizetype size = b.size();
    if (searched > size)
        searched = 0; // the buffer was replaced: search it all again
    const qsizetype from = std::max<qsizetype>(0, searched - (what.size() - 1));
    searched = size;
    return QByteArrayView(b.data() + from, size - from).indexOf(what) >= 0;
}

} // namespace

void Sockets::Get_Socket_Contents(qint64 count)
{
    // Bytes of a socket that is no longer connected are not read.
    if (!S.Socks.Is_Connected(Sock_Index)) {
        Buffer_Active = false;
        return;
    }
    // An upload's connection reads no further ahead than it can answer: a
    // request head while none has come whole, the requests queued behind a
    // running upload. The rest waits in the socket, and TCP slows the client.
    // A kept connection whose answers wait to be read takes a head at most.
    const bool held = Unfinished() && S.uploads().Holds(Sock_Index);
    if (Connection_Type == Type_Upload || held) {
        const qsizetype bound = held ? Uploads::Max_Request_Head : Uploads::Pipeline_Limit;
        count = std::min<qint64>(count, std::max<qsizetype>(0, bound - Byters.size()));
        if (count == 0)
            return;
    }
    Current = QStringLiteral("Get buffer");
    const QByteArray data = S.Socks.Read_Bytes(Sock_Index, count);
    S.Stats.Add_Bytes_In(double(data.size()));
    Receive_Bytes(data);
}

void Sockets::Receive_Bytes(const QByteArray& data)
{
    Current = QStringLiteral("Copy buffer");
    if (data.isEmpty())
        return; // nothing arrived: the buffer and its state stay as they are
    if (Link06.Inflate) {
        Link06.Inflate->Feed(data);
        Inflate_Pending();
        return;
    }
    Receive_Plain(data);
}

bool Sockets::Inflate_Pending()
{
    // In steps, each handed on before the next, and none while the buffer
    // holds Inflated_Buffer_Bound: the rest waits in the inflater until the
    // processor has taken what is buffered, so what a small input inflates to
    // never piles up.
    bool handed = false;
    while (Link06.Inflate && Byters.size() < Inflated_Buffer_Bound) {
        QByteArray plain;
        if (!Link06.Inflate->Take(plain, Inflate_Step)) {
            Close_Link(QStringLiteral("Compressed stream: ") + Link06.Inflate->Error());
            return false;
        }
        if (plain.isEmpty())
            break;
        Receive_Plain(plain);
        handed = true;
    }
    return handed;
}

void Sockets::Receive_Plain(const QByteArray& data)
{
    if (Buffer_Contains_Bytes) {
        const bool framed = Negotiated && Connection_Type < Type_Upload;
        if (!framed && Byters.size() - 1 > Buffer_Limit) {
            Overflow();
            return;
        }
        Byters.append(data);
    } else {
        Byters.assign(data);
        Scan = Scan_State{};
    }
    Buffer_Contains_Bytes = true;
    // Hand on.
    if (Connection_Type == Type_Download) {
        if (Negotiated)
            Put_Download_Bytes_InFile();
        else
            S.downloads().Download_Reply_Header(Sock_Index);
    } else if (!Negotiated) {
        if (Connection_Type == Type_Outgoing)
            Handshake_Out();
        else
            Handshake_In();
        // What an accepted connection sends before it has told what it is
        // needs no more than a request head or a 0.6 handshake block: a
        // handshake that took none of it ends the connection.
        if (Unfinished() && Byters.size() > Unfinished_Buffer_Limit && !S.uploads().Holds(Sock_Index))
            Overflow();
    } else if (!Buffer_Active) {
        Process_Descriptors();
    }
    // With Buffer_Active set, the processor already running for this record
    // takes the new bytes on its next turn.
}

void Sockets::Trim_Bytes(qint64 n)
{
    Current = QStringLiteral("Trim Bytes");
    if (n <= 0)
        return;
    if (n >= Byters.size()) {
        Byters.clear();
        Buffer_Contains_Bytes = false;
    } else {
        Byters.drop_front(n);
    }
    Scan = Scan_State{};
}

QString Sockets::Buffer_Text(qint64 n) const
{
    if (n < 0)
        return {};
    const qsizetype len = std::min<qsizetype>(qsizetype(n) + 1, Byters.size());
    return From_Wire(Byters.data(), len);
}

// Our connect line went out; the other side's answer must be the OK line.
void Sockets::Handshake_Out()
{
    Current = QStringLiteral("Negotiate Out");
    if (Link06.Hello) {
        Hello06_Out();
        return;
    }
    if (Byters.size() < OK_Line_Size)
        return;
    // Anything but the OK line leaves the connection waiting.
    if (QByteArrayView(Byters.data(), OK_Line_Size) != OK_Line(S.settings))
        return;
    Negotiated = true;
    Trim_Bytes(OK_Line_Size);
    S.connections().lv_Connections.Set_Sub(Sock_List_Key, 2, QStringLiteral("Connected"));
    S.catcher().lv_Host_Catcher.Set_Sub(Sock_List_Key, Col_Host_Protocol, Protocol_Text(false));
    Sock_State = true;
    S.connections().Add_Peer_Slot(Sock_Index);
    // Bytes behind the answer wait for the next arrival.
    S.originating().Do_Init_One(Sock_Index);
}

// An accepted connection, or the one opened to answer a push: a peer's connect
// line, an upload request or a push answer.
void Sockets::Handshake_In()
{
    if (Link06.Await_Final) {
        Final06_In();
        return;
    }
    const QByteArray connect_line = Connect_Line(S.settings);
    const Incoming_Kind kind = Classify_Incoming(QByteArrayView(Byters.data(), Byters.size()), connect_line);
    if (kind == Incoming_Kind::Undecided)
        return;
    Current = QStringLiteral("Negotiate In");

    switch (kind) {
    case Incoming_Kind::Peer: {
        Negotiated = true;
        Trim_Bytes(Connect_Line_Size);
        if (S.connections().Incoming_Count >= S.settings.incomingnet) {
            Kill_Me(); // over the limit: released without an answer
            return;
        }
        const QByteArray ok = OK_Line(S.settings);
        S.Socks.Send_Text(Sock_Index, ok);
        S.Stats.Add_Bytes_Out(double(ok.size()));
        int port = S.Socks.Peer_Port(Sock_Index);
        if (port < 0)
            port += 65536;
        Sock_List_Key = S.Socks.Peer_Address(Sock_Index) + u':' + QString::number(port);
        S.connections().lv_Connections.Add_Top(Sock_List_Key, Sock_List_Key);
        S.connections().lv_Connections.Set_Sub(Sock_List_Key, 1, QStringLiteral("Incoming"));
        S.connections().lv_Connections.Set_Sub(Sock_List_Key, 2, QStringLiteral("Connected"));
        S.connections().lv_Connections.Set_Sub(Sock_List_Key, 3, QString::number(Sock_Index));
        Connection_Type = Type_Incoming;
        ++S.connections().Incoming_Count;
        Sock_State = true;
        S.connections().Add_Peer_Slot(Sock_Index);
        return;
    }
    // A 0.6 hello, read as a whole block before anything is answered.
    case Incoming_Kind::Hello06: Hello06_In(); return;
    // An upload request is handed on once its blank line arrived, a push
    // answer once its line feed did; each arrival searches only the new bytes.
    // A buffer that holds Max_Request_Head bytes and no end of a head is
    // handed on too, to be refused.
    case Incoming_Kind::Upload_Request:
        if (!Scan.crlf_found)
            Scan.crlf_found = Find_Head_End(Byters, Scan.crlf);
        if (!Scan.crlf_found && Byters.size() < Uploads::Max_Request_Head)
            return;
        Connection_Type = Type_Upload;
        Current = QStringLiteral("Negotiate Get");
        Negotiated = true;
        Sock_State = true;
        S.uploads().Do_Upload(Sock_Index);
        return;
    case Incoming_Kind::Push_Answer:
        if (!Scan.lf_found)
            Scan.lf_found = Find_From(Byters, Scan.lf, "\n");
        if (!Scan.lf_found)
            return;
        Current = QStringLiteral("Negotiate Download");
        S.downloads().Push_Download_Giv(Sock_Index, Buffer_Text(Byters.size() - 1));
        return;
    case Incoming_Kind::Unknown:
    case Incoming_Kind::Undecided: return; // the bytes stay until more arrive or the wait ends
    }
}

void Sockets::Await_Next_Request()
{
    Close_Trans_File();
    Connection_Type = Type_Incoming;
    Negotiated = false;
    Sock_State = false;
    Transfer.Keep_Alive = false;
    TotalSent = Transfer.Trans_Start = Transfer.Trans_End = 0;
    Transfer.Trans_File_Size = 0;
    Sock_List_Key.clear();
    Scan = Scan_State{};
    // The next request has as long to come as a new connection's first one.
    // Bytes already here are the upload side's to take (Uploads::Do_Upload).
    Accepted_At = S.Tick();
}

void Sockets::Overflow()
{
    // The counters are lowered only for a connection that still had its row:
    // an accepted connection that never completed a handshake was never counted.
    switch (Connection_Type) {
    case Type_Outgoing:
        if (S.connections().lv_Connections.Remove(Sock_List_Key))
            --S.connections().Outgoing_Count;
        Kill_Me();
        break;
    case Type_Incoming:
        if (Negotiated && S.connections().lv_Connections.Remove(Sock_List_Key))
            --S.connections().Incoming_Count;
        Kill_Me();
        break;
    case Type_Upload: S.uploads().Upload_Overflow(Sock_Index); break;
    case Type_Download: S.downloads().Download_Overflow(Sock_Index); break;
    default: Kill_Me(); break;
    }
}

} // namespace qv
