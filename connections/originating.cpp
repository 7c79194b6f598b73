// The descriptors this servent originates: pings to learn hosts, the queries of
// the three search slots, and push requests for downloads that cannot be
// reached directly.
#include "engine/servent.h"

#include "core/text_numbers.h"
#include "protocol/descriptor.h"
#include "protocol/query06.h"
#include "protocol/wire_message.h"

#include <algorithm>

namespace qv {

namespace {

// The longest query text that fits the 257-byte payload a servent accepts:
// two speed bytes, the text and two zero bytes.
constexpr int Query_Text_Max = Query_Max_Length - 4;
constexpr int Ping_Size = Header_Size;
constexpr int Push_Size = Header_Size + Push_Length;
// An own ping is entered in the routing table under this slot, so that its
// pongs are recognised as answers to us.
constexpr int16_t Own_Ping_Slot = -5;
// An own query is entered under slot 0.
constexpr int16_t Own_Query_Slot = 0;

const QString Requesting_Push = QStringLiteral("Requesting Push");

// The minimum speed field of a query: 65535 or more, and anything negative,
// go out as 0.
uint16_t Min_Speed_Field(const QString& text)
{
    const double v = Val(text);
    if (!(v >= 0) || v >= 65535)
        return 0;
    return uint16_t(std::min(Round_Half_Even(v), 65535.0));
}

// The 0.6 form of one of our queries: the same message ID, flags in the speed
// field, the text, and "urn:" so that hits carry their hashes.
QByteArray Query06_For(const Sockets& r, const QByteArray& query, const QByteArray& text)
{
    int ttl = static_cast<unsigned char>(query[TTL_At]);
    if (r.Peer_Max_TTL > 0)
        ttl = std::min(ttl, r.Peer_Max_TTL);
    return Wire_Message(Fn_Query, uint8_t(ttl), Build_Query06(text, false), QByteArrayView(query).first(ID_Length));
}

} // namespace

bool Servent::Is_Peer_Connection(int i) const
{
    // Only a connection whose handshake is done takes descriptors: bytes sent
    // before it would break the other side's handshake, and an accepted
    // connection not yet classified may turn out to be an upload.
    if (i < 0 || i > Max_Sock || !Has_Rec(i) || !Socks.Is_Connected(i))
        return false;
    const Sockets& r = *Socket_Records[size_t(i)];
    return r.Connection_Type < Type_Upload && r.Negotiated && r.Sock_State;
}

void Servent::Send_Descriptor(int i, const char* data, int size)
{
    // The answer of the socket is not looked at and nothing is retried.
    Send_Peer(i, data, size);
    if (Has_Rec(i))
        ++Socket_Records[size_t(i)]->Packets_Sent;
    Stats.Count_Messages();
    Stats.Add_Bytes_Out(size);
}

void Servent::Do_Init()
{
    Descriptor_Header h;
    New_Header(h, settings.myttl2);
    const QByteArray ping = h.Bytes();
    for (const int i : Peer_Slots) {
        if (!Is_Peer_Connection(i))
            continue;
        Routes.Add(h.ID_Text, Own_Ping_Slot, Fn_Ping, {});
        Send_Peer(i, ping);
        Stats.Count_Messages();
        Stats.Count_Out(Fn_Ping);
        Stats.Add_Bytes_Out(Ping_Size);
    }
    Changed();
}

void Servent::Do_Init_One(int slot)
{
    Descriptor_Header h;
    New_Header(h, settings.myttl2);
    Routes.Add(h.ID_Text, Own_Ping_Slot, Fn_Ping, {});
    Send_Peer(slot, h.Bytes());
    Stats.Count_Messages();
    Stats.Count_Out(Fn_Ping);
    Stats.Add_Bytes_Out(Ping_Size);
}

void Servent::Do_Search(int s)
{
    if (s < 0 || s > 2)
        return;
    // One search at a time: the next may start 5 seconds after the last.
    if (Search_Timer.isActive()) {
        prompts().Message_Box(QStringLiteral("One search - 5 Seconds"), QStringLiteral("One search"));
        return;
    }
    const QString q = C.txt_Search[size_t(s)];
    const QByteArray text = Name_To_Wire(q);
    if (text.size() > Query_Text_Max) {
        // Other servents drop a query whose payload exceeds 257 bytes.
        prompts().Message_Box(QStringLiteral("The search text is too long: a search can hold at most ") +
                                  QString::number(Query_Text_Max) + QStringLiteral(" characters, this one has ") +
                                  QString::number(text.size()) + QStringLiteral(". Please shorten it."),
                              QStringLiteral("Search Too Long"));
        return;
    }
    Search_Timer.start();

    lv_Search[size_t(s)].Clear();
    C.lbl_Found[size_t(s)] = QStringLiteral("Searching...");

    Descriptor_Header h;
    New_Header(h, settings.myttl2);
    C.txt_Search_Tag[size_t(s)] = h.ID_Text;
    h.Function = Fn_Query;
    const int L = int(text.size());
    h.Set_Length(uint32_t(L + 4));

    QByteArray query = h.Bytes();
    query.resize(Header_Size + 2);
    write_u16_le(query, Query_Speed_At, Min_Speed_Field(C.txt_Min_Speed));
    query.append(text);
    query.append('\0');
    query.append('\0');

    Routes.Add(h.ID_Text, Own_Query_Slot, Fn_Query, {});
    for (const int i : Peer_Slots) {
        if (!Is_Peer_Connection(i))
            continue;
        // An ultrapeer reads the speed field as flags, and drops a query
        // with a TTL above the one it announced.
        const Sockets& r = Rec(i);
        const QByteArray& out = r.Link06 ? Query06_For(r, query, text) : query;
        // A send that fails is skipped; the next connection is still tried.
        if (Send_Peer(i, out) < 0)
            continue;
        ++Rec(i).Packets_Sent;
        Stats.Count_Messages();
        Stats.Count_Out(Fn_Query);
        Stats.Add_Bytes_Out(out.size());
    }
    Changed();
}

void Servent::Butt_Search_Stop_Click(int s)
{
    if (s < 0 || s > 2)
        return;
    C.txt_Search_Tag[size_t(s)].clear();
    C.lbl_Found[size_t(s)] = QString::number(lv_Search[size_t(s)].Count()) + QStringLiteral(" item(s) found.");
    Changed();
}

void Servent::Search_Timer_Timer()
{
    Search_Timer.stop();
}

void Servent::Send_Push_Request(const QString& D_File_Name)
{
    const int r = lv_Download.Find(D_File_Name);
    if (r == 0)
        return;
    // A push request holds a download slot like a direct download.
    if (lv_Download.Sub(r, 2) != Requesting_Push)
        ++Downloads_Running;
    // Location: address:port:file index:servent identifier:connection.
    const QStringList info = lv_Download.Sub(r, 3).split(u':');
    const QString file_index = info.value(2);
    const QString servent_id = info.value(3);
    lv_Download.Set_Sub(r, 2, Requesting_Push);
    Set_Download_Slot(D_File_Name, -1);

    Descriptor_Header h;
    New_Header(h, settings.myttl2);
    h.Function = Fn_Push;
    h.Set_Length(Push_Length);
    QByteArray push = h.Bytes();
    push.resize(Push_Size);
    const QByteArray id = Text_To_ID(servent_id);
    for (int k = 0; k < ID_Length; ++k)
        push[Push_Servent_ID_At + k] = id[k];
    write_u32_le(push, Push_Index_At, To_Wire_U32(Val(file_index)));
    Write_IPv4(push, Push_Address_At, Own_Address());
    write_u16_le(push, Push_Port_At, uint32_t(std::clamp(Own_Port(), 0, 65535)));

    for (const int i : Peer_Slots) {
        if (!Is_Peer_Connection(i))
            continue;
        Send_Peer(i, push);
        Stats.Count_Messages();
        Stats.Add_Bytes_Out(Push_Size);
        Stats.Count_Out(Fn_Push);
    }
    Changed();
}

void Servent::tmr_Push_Timer()
{
    QStringList waiting;
    for (int r = 1; r <= lv_Download.Count(); ++r)
        if (lv_Download.Sub(r, 2) == Requesting_Push)
            waiting.push_back(lv_Download.Text(r));
    for (const QString& name : waiting)
        Send_Push_Request(name);
}

} // namespace qv
