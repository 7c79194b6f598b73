// The 0.6 side of the connections: our hello as a leaf and the ultrapeer's
// answer, an ultrapeer's hello to us (taken while we have fewer ultrapeers
// than we keep up) and the 503 every other 0.6 hello gets, the compressed
// link, the sends on a peer connection, and the 0.6 messages that end or
// accompany the search traffic (BYE, vendor and route table messages).
#include "engine/servent.h"

#include "connections/classify.h"
#include "core/text_numbers.h"
#include "protocol/bye.h"
#include "protocol/ggep.h"

namespace qv {

namespace {

// A descriptor sent on slot i: its record's Packets_Sent, the messages and the bytes out.
void Count_Sent(Servent& S, Connections& links, int i, qint64 size)
{
    if (links.Has_Rec(i))
        ++links.Socket_Records[size_t(i)]->Packets_Sent;
    S.Stats.Count_Messages();
    S.Stats.Add_Bytes_Out(double(size));
}

// What a compressed link's queue keeps free from a send of this priority.
qint64 Room_Kept_Free(Send_Priority priority)
{
    constexpr qint64 Limit = SocketControl::Send_Queue_Limit;
    switch (priority) {
    case Send_Priority::Relay:
        return Limit / 2;
    case Send_Priority::Own:
        return Limit / 4;
    case Send_Priority::Own_Hit:
        break;
    }
    return 0;
}

constexpr QByteArrayView Ok06_Line = "GNUTELLA/0.6 200 OK";
constexpr QByteArrayView Leaf_Refusal_Line = "GNUTELLA/0.6 503 We are a leaf";
constexpr QByteArrayView Full_Refusal_Line = "GNUTELLA/0.6 503 Enough ultrapeers";
// Hosts offered in an X-Try-Ultrapeers header.
constexpr int Try_Hosts_Max = 10;

bool Has_Token(const QByteArray& value, QByteArrayView token)
{
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool Is_True(const QByteArray& value)
{
    return value.trimmed().compare("True", Qt::CaseInsensitive) == 0;
}

QByteArray Agent_Value()
{
    return "Quorvane/" + Version_Text().toLatin1();
}

// Our hello, and our answer to an ultrapeer's: only what we honour. We take
// compressed links, GGEP blocks in any message and cached pongs; we answer
// no vendor message, so we do not announce them.
QList<Handshake_Header> Leaf_Hello_Headers(const Servent& S)
{
    return {
        {"User-Agent", Agent_Value()},
        {"X-Ultrapeer", "False"},
        {"X-Query-Routing", "0.1"},
        {"Accept-Encoding", "deflate"},
        {"Listen-IP", (S.Own_Address() + u':' + QString::number(S.Own_Port())).toLatin1()},
        {"GGEP", "0.5"},
        {"Pong-Caching", "0.1"},
    };
}

// Where a peer takes connections, as its hello says it.
QString Listen_Address(const Handshake_Block& hello)
{
    for (QByteArrayView name : {QByteArrayView("Listen-IP"), QByteArrayView("X-Node"), QByteArrayView("Node")})
        if (const std::optional<Ipv4_Host> h = Parse_Host_Port(hello.Value(name).trimmed()))
            return h->Text();
    return {};
}

// The ultrapeers we are linked to, then the hosts of the catcher.
QByteArray Try_Hosts(Servent& S)
{
    QList<QByteArray> hosts;
    auto offer = [&](const QString& text) {
        const QByteArray host = text.toLatin1();
        if (hosts.size() < Try_Hosts_Max && Parse_Host_Port(host) && !hosts.contains(host))
            hosts.push_back(host);
    };
    for (int i = 0; i <= S.connections().Max_Sock; ++i)
        if (S.connections().Is_Peer_Connection(i) && S.connections().Rec(i).Link06.Up)
            offer(S.connections().Rec(i).Link06.Peer_Listen);
    for (int p = 1; p <= S.catcher().lv_Host_Catcher.Count(); ++p)
        offer(S.catcher().lv_Host_Catcher.Text(p));
    return hosts.join(',');
}

void Catch_Try_Hosts(Servent& S, const Handshake_Block& block, int slot)
{
    for (QByteArrayView name : {QByteArrayView("X-Try-Ultrapeers"), QByteArrayView("X-Try")})
        S.catcher().Catch_06_Hosts(Parse_Host_List(block.Value(name)).Hosts, slot);
}

} // namespace

QByteArray Connections::Hello06_Bytes() const
{
    return Build_Handshake(Hello06_Line, Leaf_Hello_Headers(S));
}

bool Connections::Is_Peer_Connection(int i) const
{
    // Only a connection whose handshake is done takes descriptors: bytes sent
    // before it would break the other side's handshake, and an accepted
    // connection not yet classified may turn out to be an upload.
    if (i < 0 || i > Max_Sock || !Has_Rec(i) || !S.Socks.Is_Connected(i))
        return false;
    const Sockets& r = *Socket_Records[size_t(i)];
    return r.Connection_Type < Type_Upload && r.Negotiated && r.Sock_State;
}

void Connections::Send_Descriptor(int i, const char* data, int size, Send_Priority priority)
{
    // The answer of the socket is not looked at and nothing is retried.
    Send_Peer(i, data, size, priority);
    Count_Sent(S, *this, i, size);
}

bool Connections::Send_Own_Descriptor(int i, const QByteArray& data)
{
    if (Send_Peer(i, data) < 0)
        return false;
    Count_Sent(S, *this, i, data.size());
    return true;
}

qint64 Connections::Send_Peer(int i, const char* data, qint64 size, Send_Priority priority)
{
    // The record is read directly (Rec() would also make sure of the
    // socket's slot).
    if (Has_Rec(i))
        return Send_Peer(*Socket_Records[size_t(i)], data, size, priority);
    return S.Socks.Send_Bytes(i, data, size);
}

qint64 Connections::Send_Compressed(const Sockets& r, const char* data, qint64 size, Send_Priority priority)
{
    if (socks_.Send_Room(r.Sock_Index) <= Room_Kept_Free(priority)) {
        ++r.Link06.Flow_Dropped;
        return -1;
    }
    // With room left the socket takes the compressed bytes whole, whatever their length.
    const QByteArray z = r.Link06.Deflate->Compress(QByteArrayView(data, size));
    return socks_.Send_Bytes(r.Sock_Index, z) < 0 ? -1 : size;
}

// ---- Our hello and its answer ----

void Sockets::Hello06_Out()
{
    const Handshake_Reading reading = Read_Handshake(QByteArrayView(Byters.data(), Byters.size()));
    if (reading.Outcome == Handshake_Outcome::Need_More)
        return;
    if (reading.Outcome == Handshake_Outcome::Malformed) {
        Close_Link(QStringLiteral("Refused: ") + reading.Reason);
        return;
    }
    const Handshake_Block& reply = reading.Block;
    const std::optional<Handshake_Status> status = Parse_Status_Line(reply.Start_Line);
    // Not a 0.6 status line ("GNUTELLA OK"): a 0.4 servent.
    if (!status || status->Protocol != "GNUTELLA/0.6") {
        Refused06(From_Wire(reply.Start_Line.constData(), int(reply.Start_Line.size())), true);
        return;
    }
    Catch_Try_Hosts(S, reply, Sock_Index);
    if (status->Code != 200) {
        // A leaf refusing a leaf: the two of us can still link the 0.4 way.
        const bool peer_is_leaf = reply.Value("X-Ultrapeer").trimmed().compare("False", Qt::CaseInsensitive) == 0;
        Refused06(QString::number(status->Code) + u' ' + QString::fromUtf8(status->Text), peer_is_leaf);
        return;
    }
    Trim_Bytes(reading.Consumed);
    Link06_Up(reply);
}

void Sockets::Link06_Up(const Handshake_Block& reply)
{
    Link06.Peer_Agent = QString::fromUtf8(reply.Has("User-Agent") ? reply.Value("User-Agent") : reply.Value("Server"));
    Link06.Peer_Max_TTL = reply.Value("X-Max-TTL").trimmed().toInt();
    Link06.Peer_Listen = Sock_List_Key;
    const bool we_compress = Has_Token(reply.Value("Accept-Encoding"), "deflate");
    QList<Handshake_Header> headers;
    if (we_compress)
        headers.push_back({"Content-Encoding", "deflate"});
    const QByteArray ok = Build_Handshake(Ok06_Line, headers);
    S.Socks.Send_Text(Sock_Index, ok);
    S.Stats.Add_Bytes_Out(double(ok.size()));
    Link06_Begin(we_compress, reply.Value("Content-Encoding").trimmed().compare("deflate", Qt::CaseInsensitive) == 0);
}

// Both ways: the link is up once the last 200 has gone or come.
void Sockets::Link06_Begin(bool we_compress, bool it_compresses)
{
    Link06.Up = true;
    Negotiated = true;
    Sock_State = true;
    S.connections().Add_Peer_Slot(Sock_Index);
    if (we_compress && !Link06.Deflate)
        Link06.Deflate = std::make_unique<Deflater>();
    if (it_compresses)
        Link06.Inflate = std::make_unique<Inflater>();
    S.connections().lv_Connections.Set_Sub(Sock_List_Key, 1, QStringLiteral("0.6 leaf (") + Link06.Peer_Agent + u')');
    S.connections().lv_Connections.Set_Sub(Sock_List_Key, 2, QStringLiteral("Connected"));
    // The catcher's row of the host, if it has one again, shows how it last answered.
    S.catcher().lv_Host_Catcher.Set_Sub(Link06.Peer_Listen, Col_Host_Protocol, Protocol_Text(true));
    S.originating().Send_Routing_Table(Sock_Index);
    S.originating().Do_Init_One(Sock_Index);
    // Whatever came behind the block is the peer's first message bytes.
    if (Buffer_Contains_Bytes && !Byters.empty()) {
        const QByteArray rest = Byters.bytes();
        Byters.clear();
        Buffer_Contains_Bytes = false;
        Receive_Bytes(rest);
    }
}

void Sockets::Refused06(const QString& status, bool dial_04)
{
    const QString key = Sock_List_Key;
    // A host a 0.6 source named is a 0.6 servent that would not have us: no
    // 0.4 hello follows. One that has had its two dials this minute is tried
    // the 0.4 way next time.
    if (dial_04 && !Link06.Known) {
        S.catcher().Dial_04_Hosts.insert(key);
        S.catcher().lv_Host_Catcher.Set_Sub(key, Col_Host_Protocol, Protocol_Text(false));
    }
    if (!dial_04 || Link06.Known || !S.connections().Dials.Allowed(key, S.Tick())) {
        Close_Link(status.isEmpty() ? QStringLiteral("Closed at the 0.6 hello") : QStringLiteral("Refused: ") + status);
        return;
    }
    // Dialled again at once with the 0.4 hello.
    S.connections().Drop_Peer_Row(*this);
    Kill_Me();
    S.connections().Add_Connections_Text(key);
}

// The row stays with the text of why the link ended, uncounted and with no
// slot, until the housekeeping tick removes it.
void Sockets::Close_Link(const QString& why)
{
    Last_Error = why;
    const QString key = Sock_List_Key;
    const bool had_row = S.connections().lv_Connections.Find(key) != 0;
    if (had_row) {
        S.connections().lv_Connections.Set_Sub(key, 2, why);
        S.connections().lv_Connections.Set_Sub(key, 3, QString());
        S.connections().ended_rows().Keep_Ended_Row(key);
        if (Connection_Type == Type_Incoming)
            --S.connections().Incoming_Count;
        else
            --S.connections().Outgoing_Count;
    }
    Kill_Me();
    S.connections().Flood_From_Catcher();
}

// ---- A 0.6 hello to us ----

void Sockets::Hello06_In()
{
    Current = QStringLiteral("Negotiate In 0.6");
    const Handshake_Reading reading = Read_Handshake(QByteArrayView(Byters.data(), Byters.size()));
    if (reading.Outcome == Handshake_Outcome::Need_More)
        return;
    if (reading.Outcome == Handshake_Outcome::Malformed) {
        Last_Error = reading.Reason;
        S.Stats.Count_Dropped();
        Kill_Me();
        return;
    }
    // An ultrapeer takes one of the links we keep up, while one is free.
    const bool ultrapeer = Is_True(reading.Block.Value("X-Ultrapeer"));
    if (ultrapeer && S.connections().Outgoing_Count + S.connections().Ultrapeers_In < S.settings.keepupnet) {
        Trim_Bytes(reading.Consumed);
        Accept06(reading.Block);
        return;
    }
    // Every other caller is pointed at the ultrapeers we know.
    QList<Handshake_Header> headers = {{"User-Agent", Agent_Value()}, {"X-Ultrapeer", "False"}};
    const QByteArray tries = Try_Hosts(S);
    if (!tries.isEmpty())
        headers.push_back({"X-Try-Ultrapeers", tries});
    const QByteArray refusal = Build_Handshake(ultrapeer ? Full_Refusal_Line : Leaf_Refusal_Line, headers);
    S.Socks.Send_Text(Sock_Index, refusal);
    S.Stats.Add_Bytes_Out(double(refusal.size()));
    Kill_Me();
}

void Sockets::Accept06(const Handshake_Block& hello)
{
    Link06.Peer_Agent = QString::fromUtf8(hello.Value("User-Agent"));
    Link06.Peer_Max_TTL = hello.Value("X-Max-TTL").trimmed().toInt();
    Link06.Peer_Listen = Listen_Address(hello);
    QList<Handshake_Header> headers = Leaf_Hello_Headers(S);
    // We compress what we send when it takes deflate (nothing goes out
    // before its 200); it says in its own 200 whether it compresses.
    if (Has_Token(hello.Value("Accept-Encoding"), "deflate")) {
        headers.push_back({"Content-Encoding", "deflate"});
        Link06.Deflate = std::make_unique<Deflater>();
    }
    const QByteArray ok = Build_Handshake(Ok06_Line, headers);
    S.Socks.Send_Text(Sock_Index, ok);
    S.Stats.Add_Bytes_Out(double(ok.size()));
    Link06.Await_Final = true;
    if (Buffer_Contains_Bytes && !Byters.empty())
        Final06_In();
}

void Sockets::Final06_In()
{
    const Handshake_Reading reading = Read_Handshake(QByteArrayView(Byters.data(), Byters.size()));
    if (reading.Outcome == Handshake_Outcome::Need_More)
        return;
    const std::optional<Handshake_Status> status =
        reading.Outcome == Handshake_Outcome::Complete ? Parse_Status_Line(reading.Block.Start_Line) : std::nullopt;
    // It took back its hello, or answered what no 0.6 servent answers.
    if (!status || status->Protocol != "GNUTELLA/0.6" || status->Code != 200) {
        Last_Error = reading.Outcome == Handshake_Outcome::Malformed
                         ? reading.Reason
                         : QStringLiteral("Refused: ") +
                               From_Wire(reading.Block.Start_Line.constData(), int(reading.Block.Start_Line.size()));
        Kill_Me();
        return;
    }
    // Still within the keep-up: another ultrapeer may have been linked meanwhile.
    if (S.connections().Outgoing_Count + S.connections().Ultrapeers_In >= S.settings.keepupnet) {
        Last_Error = QStringLiteral("Enough ultrapeers");
        Kill_Me();
        return;
    }
    Trim_Bytes(reading.Consumed);
    Link06.Await_Final = false;
    int port = S.Socks.Peer_Port(Sock_Index);
    if (port < 0)
        port += 65536;
    Sock_List_Key = S.Socks.Peer_Address(Sock_Index) + u':' + QString::number(port);
    S.connections().ended_rows().Remove_Ended_Row(Sock_List_Key);
    S.connections().lv_Connections.Add_Top(Sock_List_Key, Sock_List_Key);
    S.connections().lv_Connections.Set_Sub(Sock_List_Key, 3, QString::number(Sock_Index));
    Connection_Type = Type_Incoming;
    ++S.connections().Incoming_Count;
    ++S.connections().Ultrapeers_In;
    Link06.Counted_In = true;
    Link06_Begin(Link06.Deflate != nullptr,
                 reading.Block.Value("Content-Encoding").trimmed().compare("deflate", Qt::CaseInsensitive) == 0);
}

// ---- Messages of a 0.6 link ----

void Sockets::Handle_Bye(int length)
{
    Current = QStringLiteral("Doing Bye");
    const std::optional<Bye_Message> bye = Read_Bye(QByteArrayView(Byters.data() + Header_Size, length));
    QString why = QStringLiteral("Bye");
    if (bye)
        why += u' ' + QString::number(bye->Code) + u' ' + QString::fromUtf8(bye->Text);
    Remove_Descriptor(length);
    Close_Link(why);
}

void Sockets::Skip_Message(int length)
{
    Current = QStringLiteral("Skipped ") + Byte_To_Hex(uint8_t(Byters.at(Function_At)));
    S.Stats.Count_Skipped();
    Remove_Descriptor(length);
}

// A pong's extension is read as a courtesy: a block we cannot read costs
// nothing but its hosts.
void Sockets::Take_Pong_Hosts(int length)
{
    const QByteArrayView extension(Byters.data() + Header_Size + Pong_Length, length - Pong_Length);
    if (extension.isEmpty() || uint8_t(extension.front()) != Ggep_Magic)
        return;
    const Ggep_Reading block = Read_Ggep(extension);
    const Ggep_Extension* ipp = block.Ok ? block.Find("IPP") : nullptr;
    if (!ipp)
        return;
    if (const std::optional<QList<Ipv4_Host>> hosts = Decode_Packed_Hosts(ipp->Data))
        S.catcher().Catch_06_Hosts(*hosts, Sock_Index);
}

} // namespace qv
