// The listener and the connections: the listening port, the slots of the
// connection records, outgoing peer connections kept up from the host catcher,
// the connected, error, remote-close and release events, the connection-view
// actions and the status report of every slot.
#include "engine/servent.h"

#include "core/text_numbers.h"

#include <QRandomGenerator>
#include <algorithm>
#include <utility>

namespace qv {

namespace {

const QString Status_Separator = QStringLiteral("\r\n      ");

QString Bool_Text(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// Errors after which a connection cannot go on.
bool Is_Fatal_Error(int e)
{
    switch (e) {
    case Sock_Error::Not_A_Socket:
    case Sock_Error::Network_Unreachable:
    case Sock_Error::Connection_Reset:
    case Sock_Error::No_Buffer_Space:
    case Sock_Error::Not_Connected:
    case Sock_Error::Timed_Out:
    case Sock_Error::Connection_Refused:
    case Sock_Error::Host_Unreachable:
    case Sock_Error::Too_Many_Levels: return true;
    default: return false;
    }
}

// Catcher rows whose address begins with these parts are never dialled:
// private, loopback, reserved and multicast ranges.
bool Is_Refused_Prefix(const QString& f)
{
    static const QStringList refused = {QStringLiteral("192"), QStringLiteral("0"),   QStringLiteral("10"),
                                        QStringLiteral("64"),  QStringLiteral("127"), QStringLiteral("172")};
    if (refused.contains(f))
        return true;
    if (!Is_Numeric(f))
        return false;
    const double n = f.trimmed().toDouble();
    return n >= 225 && n <= 255;
}

QString Slot_Block(const Sockets& r, int i, bool connected)
{
    const QString& sep = Status_Separator;
    QString t;
    t += QStringLiteral("Sock:") + QString::number(i) + sep;
    t += QStringLiteral(" Connected:") + Bool_Text(connected) + sep;
    t += QStringLiteral(" Current:") + r.Current + sep;
    t += QStringLiteral(" Last:") + r.Last() + sep;
    t += QStringLiteral(" File Number: ") + QString::number(r.Transfer.Trans_File_Number) + sep;
    t += QStringLiteral(" File Size: ") + Dec(r.Transfer.Trans_File_Size) + sep;
    t += QStringLiteral(" File ID: ") + Dec(r.Transfer.Trans_File_ID) + sep;
    t += QStringLiteral(" File ClientID: ") + r.Transfer.Trans_ClientID + sep;
    t += QStringLiteral(" File Start Time: ") + QString::number(r.Transfer.Trans_Start) + sep;
    t += QStringLiteral(" File Path: ") + r.Transfer.Trans_FileName + sep;
    t += QStringLiteral(" Socket In Use: ") + Bool_Text(r.In_Use) + sep;
    t += QStringLiteral(" Socket Negotiated: ") + Bool_Text(r.Negotiated) + sep;
    t += r.Status_String();
    t += QStringLiteral(" Connection Type:") + QString::number(r.Connection_Type) + sep;
    t += QStringLiteral(" Listview Key:") + r.Sock_List_Key + sep;
    t += QStringLiteral(" Sent:") + QString::number(r.Packets_Sent) + sep;
    t += QStringLiteral(" Received:") + QString::number(r.Packets_Received) + sep;
    t += QStringLiteral(" Dropped:") + QString::number(r.Packets_Dropped) + sep;
    t += QStringLiteral(" Total Sent:") + QString::number(r.TotalSent) + sep;
    t += QStringLiteral(" Start Time:") + QString::number(r.StartTime) + sep;
    t += QStringLiteral(" Sock State:") + Bool_Text(r.Sock_State) + sep;
    if (r.Link06.Up) {
        t += QStringLiteral(" Protocol: 0.6 leaf") + sep;
        t += QStringLiteral(" User-Agent: ") + r.Link06.Peer_Agent + sep;
    }
    t += QStringLiteral(" Last Error:") + r.Last_Error + QStringLiteral("\r\n");
    return t;
}

} // namespace

Connections::Connections(Servent& s) : S(s), socks_(s.Socks)
{
}

Connections::~Connections() = default;

Sockets& Connections::Rec(int i)
{
    if (i < 0)
        i = 0;
    if (size_t(i) >= Socket_Records.size())
        Socket_Records.resize(size_t(i) + 1);
    auto& r = Socket_Records[size_t(i)];
    if (!r)
        r = std::make_unique<Sockets>(S, i);
    S.Socks.Ensure(i);
    return *r;
}

// ---- Listener ----

void Connections::Init_Listen_Port()
{
    // The port as the control takes it: the box's number to the nearest whole;
    // a port given on the command line for this run comes first.
    const std::optional<int> run_port = std::exchange(run_port_, std::nullopt);
    const double p = run_port ? double(*run_port) : Round_Half_Even(Val(S.C.txt_Port));
    if (p == 0) {
        S.Socks.Listener_Close();
        S.C.lbl_Port = QStringLiteral("Listening Disabled");
        S.Changed();
        return;
    }
    // A port the control cannot take; the listener that runs stays as it is.
    if (p < 0 || p > S.Socks.Max_Port()) {
        const QString max = QString::number(S.Socks.Max_Port());
        S.prompts().Message_Box(
            QStringLiteral("The highest socket number available is ") + max +
                QStringLiteral(" and the lowest is 0 (disabled).\r\nPlease enter a port between 0 and ") + max +
                QStringLiteral(".\r\nError in Listen Port: Invalid argument #") +
                QString::number(Sock_Error::Invalid_Argument),
            QStringLiteral("Socket Value Entered Too Large"));
        return;
    }
    if (S.Socks.Listen(int(p)) != 0)
        S.prompts().Message_Box(QStringLiteral("The current port is not available, please try a different port.") +
                                    QStringLiteral("\r\nPort %1 is taken by another program. Choose another on the "
                                                   "Your Connection page of the options (Config, F8).")
                                        .arg(int(p)),
                                QStringLiteral("Listen Port Unavailable"));
    // The port really listening (the old one when the new one could not be
    // had), read back as the whole unsigned number so every port up to 65535 shows.
    S.C.lbl_Port = QStringLiteral("Current port: ") + QString::number(S.Socks.Local_Port());
    S.Changed();
}

void Connections::Accept_Connection(qintptr handle)
{
    // With the slots run short, the oldest connection that has not told what
    // it is gives way, so silent connections cannot lock out a real peer;
    // with no slot to be had still, the connection is not taken (the control
    // closes it).
    int i = Get_New_Socket();
    if (i < 0 && Close_Oldest_Unfinished())
        i = Get_New_Socket();
    if (i < 0)
        return;
    Sockets& r = Rec(i);
    r.Sock_Index = i;
    r.Connection_Type = Type_Incoming;
    r.Accepted_At = S.Tick();
    Had_Incoming = true;
    // No row and no counter yet: the first bytes classify the connection.
    if (!S.Socks.Accept_Handle(i, handle)) {
        r.Kill_Me();
        return;
    }
    if (Unfinished_From(S.Socks.Peer_Address(i), i) >= Unfinished_Per_Address) {
        ++Refused_Per_Address;
        r.Last_Error = QStringLiteral("Too many unfinished connections from this address");
        r.Kill_Me();
    }
}

int Connections::Unfinished_From(const QString& address, int except) const
{
    if (address.isEmpty() || (!Limit_Loopback && address.startsWith(QLatin1String("127."))))
        return 0;
    int count = 0;
    for (int k = 0; k <= Max_Sock; ++k) {
        if (k == except || !Has_Rec(k))
            continue;
        if (Socket_Records[size_t(k)]->Unfinished() && S.Socks.Peer_Address(k) == address)
            ++count;
    }
    return count;
}

int Connections::Get_New_Socket()
{
    // A free record. One whose descriptor processor is still on the stack
    // (it was released while that pass let events run) is not free yet.
    for (int i = 0; i <= Max_Sock; ++i) {
        Sockets& r = Rec(i);
        if (r.In_Use || r.Buffer_Active)
            continue;
        r.Kill_Me();
        r.Sock_List_Key.clear(); // the old connection's key must not name the new one's row
        r.In_Use = true;
        return i;
    }
    // A new slot, up to the cap.
    if (Max_Sock + 1 >= Max_Slots)
        return -1;
    const bool existed = Has_Rec(Max_Sock + 1);
    ++Max_Sock;
    Sockets& r = Rec(Max_Sock);
    if (existed) {
        r.Kill_Me();
        r.Sock_List_Key.clear();
    }
    r.In_Use = true;
    return Max_Sock;
}

void Connections::Add_Peer_Slot(int i)
{
    const auto at = std::lower_bound(Peer_Slots.begin(), Peer_Slots.end(), i);
    if (at == Peer_Slots.end() || *at != i)
        Peer_Slots.insert(at, i);
}

void Connections::Remove_Peer_Slot(int i)
{
    const auto at = std::lower_bound(Peer_Slots.begin(), Peer_Slots.end(), i);
    if (at != Peer_Slots.end() && *at == i)
        Peer_Slots.erase(at);
}

void Connections::Close_Unfinished_Connections()
{
    const qint64 now = S.Tick();
    for (int i = 0; i <= Max_Sock; ++i) {
        if (!Has_Rec(i))
            continue;
        Sockets& r = *Socket_Records[size_t(i)];
        if (r.Unfinished() && !r.Buffer_Active && now - r.Accepted_At >= Unfinished_Limit_Ms)
            r.Kill_Me();
        else if (r.In_Use && r.Connection_Type == Type_Outgoing && r.Link06.Hello && !r.Link06.Up &&
                 !r.Buffer_Active && now - r.Dialled_At >= Hello06_Deadline_Ms) {
            ++Hello06_Timeouts;
            r.Close_Link(QStringLiteral("Timed out at the 0.6 hello"));
        }
    }
}

bool Connections::Close_Oldest_Unfinished()
{
    Sockets* oldest = nullptr;
    for (int i = 0; i <= Max_Sock; ++i) {
        if (!Has_Rec(i))
            continue;
        Sockets& r = *Socket_Records[size_t(i)];
        if (r.Unfinished() && !r.Buffer_Active && (!oldest || r.Accepted_At < oldest->Accepted_At))
            oldest = &r;
    }
    if (!oldest)
        return false;
    oldest->Kill_Me();
    return true;
}

// ---- Outgoing connections ----

void Connections::Add_Connections(QString& New_Host)
{
    if (New_Host.isEmpty())
        return;
    QString host = New_Host;
    QString port = QStringLiteral("6346");
    const qsizetype colon = New_Host.indexOf(u':');
    if (colon >= 0) {
        host = New_Host.left(colon);
        port = New_Host.mid(colon + 1);
    }
    New_Host = host + u':' + port;
    // Only ports from 1 to 65535 are dialled. (The classic limit of 32767
    // came from a 16-bit signed port and left servents on higher ports, which
    // the listener opens, unreachable.)
    if (!Is_Numeric(port))
        return;
    const double port_value = Round_Half_Even(port.trimmed().toDouble());
    if (port_value < 1 || port_value > 65535)
        return;
    // A host a 0.6 source named is dialled the 0.6 way, and only so.
    const bool known06 = S.catcher().Hosts06.remove(New_Host);
    S.connections().ended_rows().Remove_Ended_Row(New_Host);
    // A connection already in the table: the next host of the catcher is tried.
    if (!lv_Connections.Add_Top(New_Host, New_Host)) {
        Flood_From_Catcher();
        return;
    }
    lv_Connections.Set_Sub(New_Host, 1, QStringLiteral("Outgoing"));
    lv_Connections.Set_Sub(New_Host, 2, QStringLiteral("Connecting"));
    // A host given by name is resolved; a dotted address is not.
    bool resolve = false;
    for (QChar c : host) {
        if (!(c == u'.' || (c >= u'0' && c <= u'9'))) {
            resolve = true;
            break;
        }
    }
    // With no slot to be had the attempt is dropped with its row.
    const int i = Get_New_Socket();
    if (i < 0) {
        lv_Connections.Remove(New_Host);
        return;
    }
    ++Outgoing_Count;
    lv_Connections.Set_Sub(New_Host, 3, QString::number(i));
    Sockets& r = Rec(i);
    r.Connection_Type = Type_Outgoing;
    r.Sock_Index = i;
    r.Sock_List_Key = New_Host;
    r.Link06.Hello = S.settings.connect06 != 0 && (known06 || !S.catcher().Dial_04_Hosts.contains(New_Host));
    r.Link06.Known = r.Link06.Hello && known06;
    Dials.Note(New_Host, S.Tick());
    r.Dialled_At = S.Tick();
    S.Socks.Connect(i, host, int(port_value), resolve);
    Flood_From_Catcher();
}

void Connections::Flood_From_Catcher()
{
    // Add_Connections ends by calling this again; that call only asks the
    // running loop for another round, so a long catcher does not nest deeply.
    if (Flooding) {
        Flood_Again = true;
        return;
    }
    Flooding = true;
    ListTable& catcher = S.catcher().lv_Host_Catcher;
    do {
        Flood_Again = false;
        while (!S.Shutting_Down && Outgoing_Count + Ultrapeers_In < S.settings.keepupnet && catcher.Count() > 0) {
            // Every host tried leaves the catcher, whatever becomes of it.
            const int count = catcher.Count();
            const int row = S.C.chk_Sort ? 1 : 1 + int(QRandomGenerator::global()->bounded(quint32(count)));
            QString h = catcher.Text(row);
            catcher.Remove_At(row);
            const qsizetype dot = h.indexOf(u'.');
            if (Is_Refused_Prefix(dot >= 0 ? h.left(dot) : QString()))
                continue;
            if (!Dials.Allowed(h.contains(u':') ? h : h + QStringLiteral(":6346"), S.Tick()))
                continue;
            Add_Connections(h);
            break;
        }
    } while (Flood_Again);
    Flooding = false;
}

void Connections::Remove_Connection(const QString& key)
{
    const int p = lv_Connections.Find(key);
    if (p == 0)
        return;
    // A row that names no slot of ours is only taken away.
    const QString slot = lv_Connections.Sub(p, 3);
    const int i = Is_Numeric(slot) ? int(Val(slot)) : -1;
    if (i < 0 || i > Max_Sock) {
        lv_Connections.Remove_At(p);
        Flood_From_Catcher();
        return;
    }
    Sockets& r = Rec(i);
    if (r.Connection_Type == Type_Incoming)
        --Incoming_Count;
    else
        --Outgoing_Count;
    r.Kill_Me();
    lv_Connections.Remove(key);
    Flood_From_Catcher();
}

// ---- Socket events ----

void Connections::On_Connected(int i)
{
    Sockets& r = Rec(i);
    switch (r.Connection_Type) {
    case Type_Outgoing: {
        const QByteArray line =
            r.Link06.Hello ? Hello06_Bytes() : To_Wire(Fit_Fixed(S.settings.connect_string, Connect_String_Length)) + "\n\n";
        S.Socks.Send_Text(i, line);
        S.Stats.Add_Bytes_Out(double(line.size()));
        break;
    }
    case Type_Download: {
        S.downloads().lv_Download.Set_Sub(r.Sock_List_Key, 2, QStringLiteral("Requesting"));
        const QByteArray request = S.downloads().Download_Request(i, false);
        S.Socks.Send_Text(i, request);
        S.Stats.Add_Bytes_Out(double(request.size()));
        r.StartTime = qint32(S.Tick());
        S.downloads().Request_Sent(i);
        break;
    }
    default:
        // The connection opened to answer a push starts with its GIV line.
        if (!r.Transfer.Giv_Line.isEmpty()) {
            S.Socks.Send_Text(i, r.Transfer.Giv_Line);
            S.Stats.Add_Bytes_Out(double(r.Transfer.Giv_Line.size()));
        }
        break;
    }
}

// Removes a peer connection's row; only when that succeeded is the connection
// uncounted, so a connection released without a row is not counted twice.
void Connections::Drop_Peer_Row(const Sockets& r)
{
    if (lv_Connections.Remove(r.Sock_List_Key)) {
        if (r.Connection_Type == Type_Incoming)
            --Incoming_Count;
        else
            --Outgoing_Count;
    }
}

void Connections::On_Error(int i, int number, const QString& description)
{
    Sockets& r = Rec(i);
    r.Last_Error = description + QStringLiteral(" #") + QString::number(number);
    if (r.Connection_Type == Type_Download) {
        S.downloads().Download_Error(i, number, description);
        return;
    }
    // An error that left the socket closed has ended the connection
    // whatever its number (a bad address, a name that does not resolve): it
    // must not stay in the table counted as an outgoing connection.
    if (!Is_Fatal_Error(number) && S.Socks.Is_Open(i))
        return;
    if (r.Connection_Type == Type_Upload) {
        S.uploads().Upload_Error(i, number, description);
        return;
    }
    Drop_Peer_Row(r);
    r.Kill_Me();
    Flood_From_Catcher();
}

void Connections::On_Remote_Close(int i)
{
    Sockets& r = Rec(i);
    r.Last_Error = QStringLiteral("Disconnect");
    if (r.Connection_Type == Type_Upload) {
        S.uploads().Upload_Remote_Close(i);
        return;
    }
    if (r.Connection_Type == Type_Download) {
        S.downloads().Download_Remote_Close(i);
        return;
    }
    // Closed without a byte in answer to our 0.6 hello: a servent that knows
    // only 0.4 (its host is dialled again, with the 0.4 hello).
    if (r.Connection_Type == Type_Outgoing && !r.Negotiated && !r.Buffer_Contains_Bytes) {
        if (r.Link06.Hello) {
            r.Refused06(QString(), true);
            return;
        }
        // Closed at the 0.4 hello too: nothing is known of the host (a 0.6
        // servent still starting closes so), and the next dial is 0.6 again.
        S.catcher().Dial_04_Hosts.remove(r.Sock_List_Key);
    }
    // The housekeeping tick refills the outgoing connections.
    Drop_Peer_Row(r);
    r.Kill_Me();
}

void Connections::On_Release(int i)
{
    Rec(i).Kill_Me();
}

// ---- Status report ----

QString Connections::Status_Report() const
{
    QString report;
    for (int i = 0; i <= Max_Sock; ++i) {
        const bool connected = S.Socks.Is_Connected(i);
        if (Has_Rec(i)) {
            report += Slot_Block(*Socket_Records[size_t(i)], i, connected);
        } else {
            // A slot not touched yet reads as a record in its initial state.
            const Sockets fresh(S, i);
            report += Slot_Block(fresh, i, connected);
        }
    }
    return report;
}

} // namespace qv
