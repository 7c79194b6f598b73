// The descriptors this servent originates besides its searches: pings to learn
// hosts and push requests for downloads that cannot be reached directly.
#include "engine/servent.h"

#include "core/text_numbers.h"
#include "protocol/descriptor.h"
#include "protocol/ggep.h"
#include "protocol/query06.h"
#include "protocol/wire_message.h"

#include <algorithm>

namespace qv {

namespace {

constexpr int Push_Size = Header_Size + Push_Length;
// An own ping is entered in the routing table under this slot, so that its
// pongs are recognised as answers to us.
constexpr int16_t Own_Ping_Slot = -5;

const QString Requesting_Push = QStringLiteral("Requesting Push");

// Our ping on a link. A 0.6 link's asks for packed hosts: a GGEP "SCP" whose
// one byte, its low bit clear, says we are a leaf and want ultrapeers that
// take leaves. A 0.4 link's is the bare header, as the seed sent it.
QByteArray Own_Ping(Descriptor_Header& h, bool link06)
{
    if (!link06)
        return h.Bytes();
    const QByteArray scp = *Build_Ggep({{"SCP", QByteArray(1, '\0')}});
    h.Set_Length(uint32_t(scp.size()));
    return h.Bytes() + scp;
}

} // namespace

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

void Connections::Send_Descriptor(int i, const char* data, int size)
{
    // The answer of the socket is not looked at and nothing is retried.
    Send_Peer(i, data, size);
    if (Has_Rec(i))
        ++Socket_Records[size_t(i)]->Packets_Sent;
    S.Stats.Count_Messages();
    S.Stats.Add_Bytes_Out(size);
}

void Connections::Do_Init()
{
    Descriptor_Header h;
    New_Header(h, S.settings.myttl2);
    const QByteArray ping04 = Own_Ping(h, false);
    const QByteArray ping06 = Own_Ping(h, true);
    for (const int i : Peer_Slots) {
        if (!Is_Peer_Connection(i))
            continue;
        S.Routes.Add(h.ID_Text, Own_Ping_Slot, Fn_Ping, {});
        const QByteArray& ping = Rec(i).Link06 ? ping06 : ping04;
        Send_Peer(i, ping);
        S.Stats.Count_Messages();
        S.Stats.Count_Out(Fn_Ping);
        S.Stats.Add_Bytes_Out(double(ping.size()));
    }
    S.Changed();
}

void Connections::Do_Init_One(int slot)
{
    Descriptor_Header h;
    New_Header(h, S.settings.myttl2);
    S.Routes.Add(h.ID_Text, Own_Ping_Slot, Fn_Ping, {});
    const QByteArray ping = Own_Ping(h, Has_Rec(slot) && Rec(slot).Link06);
    Send_Peer(slot, ping);
    S.Stats.Count_Messages();
    S.Stats.Count_Out(Fn_Ping);
    S.Stats.Add_Bytes_Out(double(ping.size()));
}

void Connections::Send_Push_Request(const QString& D_File_Name)
{
    const int r = S.downloads().lv_Download.Find(D_File_Name);
    if (r == 0)
        return;
    // A push request holds a download slot like a direct download.
    if (S.downloads().lv_Download.Sub(r, 2) != Requesting_Push)
        ++S.downloads().Downloads_Running;
    // Location: address:port:file index:servent identifier:connection.
    const QStringList info = S.downloads().lv_Download.Sub(r, 3).split(u':');
    const QString file_index = info.value(2);
    const QString servent_id = info.value(3);
    S.downloads().lv_Download.Set_Sub(r, 2, Requesting_Push);
    S.downloads().Set_Download_Slot(D_File_Name, -1);

    Descriptor_Header h;
    New_Header(h, S.settings.myttl2);
    h.Function = Fn_Push;
    h.Set_Length(Push_Length);
    QByteArray push = h.Bytes();
    push.resize(Push_Size);
    const QByteArray id = Text_To_ID(servent_id);
    for (int k = 0; k < ID_Length; ++k)
        push[Push_Servent_ID_At + k] = id[k];
    write_u32_le(push, Push_Index_At, To_Wire_U32(Val(file_index)));
    Write_IPv4(push, Push_Address_At, S.Own_Address());
    write_u16_le(push, Push_Port_At, uint32_t(std::clamp(S.Own_Port(), 0, 65535)));

    for (const int i : Peer_Slots) {
        if (!Is_Peer_Connection(i))
            continue;
        Send_Peer(i, push);
        S.Stats.Count_Messages();
        S.Stats.Add_Bytes_Out(Push_Size);
        S.Stats.Count_Out(Fn_Push);
    }
    S.Changed();
}

void Connections::tmr_Push_Timer()
{
    QStringList waiting;
    for (int r = 1; r <= S.downloads().lv_Download.Count(); ++r)
        if (S.downloads().lv_Download.Sub(r, 2) == Requesting_Push)
            waiting.push_back(S.downloads().lv_Download.Text(r));
    for (const QString& name : waiting)
        Send_Push_Request(name);
}

} // namespace qv
