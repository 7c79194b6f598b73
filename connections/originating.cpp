// The descriptors this servent originates besides its searches: pings to learn
// hosts, push requests for downloads that cannot be reached directly, and the
// query routing table of our shared files for the ultrapeers we are linked to.
#include "engine/servent.h"

#include "core/text_numbers.h"
#include "library/urn.h"
#include "protocol/descriptor.h"
#include "protocol/ggep.h"
#include "protocol/qrp.h"
#include "protocol/query06.h"
#include "protocol/wire_message.h"

#include <algorithm>

namespace qv {

namespace {

constexpr int Push_Size = Header_Size + Push_Length;
// An own ping is entered in the routing table under this slot, so that its
// pongs are recognised as answers to us.
constexpr int16_t Own_Ping_Slot = -5;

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

void Originating::Do_Init()
{
    Connections& links = S.connections();
    Descriptor_Header h;
    New_Header(h, S.settings.myttl2);
    const QByteArray ping04 = Own_Ping(h, false);
    const QByteArray ping06 = Own_Ping(h, true);
    for (const int i : links.Peer_Slots) {
        if (!links.Is_Peer_Connection(i))
            continue;
        S.Routes.Add(h.ID_Text, Own_Ping_Slot, Fn_Ping, {});
        const QByteArray& ping = links.Rec(i).Link06.Up ? ping06 : ping04;
        links.Send_Peer(i, ping);
        S.Stats.Count_Messages();
        S.Stats.Count_Out(Fn_Ping);
        S.Stats.Add_Bytes_Out(double(ping.size()));
    }
    S.Changed();
}

void Originating::Do_Init_One(int slot)
{
    Connections& links = S.connections();
    Descriptor_Header h;
    New_Header(h, S.settings.myttl2);
    S.Routes.Add(h.ID_Text, Own_Ping_Slot, Fn_Ping, {});
    const QByteArray ping = Own_Ping(h, links.Has_Rec(slot) && links.Rec(slot).Link06.Up);
    links.Send_Peer(slot, ping);
    S.Stats.Count_Messages();
    S.Stats.Count_Out(Fn_Ping);
    S.Stats.Add_Bytes_Out(double(ping.size()));
}

void Originating::Send_Push_Request(const QString& D_File_Name)
{
    QString file_index, servent_id;
    if (!S.downloads().Await_Push(D_File_Name, file_index, servent_id))
        return;
    Connections& links = S.connections();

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

    for (const int i : links.Peer_Slots) {
        if (!links.Is_Peer_Connection(i))
            continue;
        links.Send_Peer(i, push);
        S.Stats.Count_Messages();
        S.Stats.Add_Bytes_Out(Push_Size);
        S.Stats.Count_Out(Fn_Push);
    }
    S.Changed();
}

void Originating::tmr_Push_Timer()
{
    for (const QString& name : S.downloads().Awaiting_Push())
        Send_Push_Request(name);
}

// ---- Query routing ----

QList<QByteArray> Originating::Routing_Table_Messages() const
{
    // The urns too, so that a search by content is routed to us.
    Qrp_Table table;
    int position = 0;
    for (const auto& file : S.Library.Entries()) {
        table.Add_File_Name(file->File_Name);
        if (const std::optional<Sha1_Digest> sha1 = S.Hashes.Sha1_Of(++position))
            table.Add_Keyword(QString::fromLatin1(Sha1_Urn(*sha1)));
    }
    return table.Messages();
}

void Originating::Send_Routing_Table(int i)
{
    const QList<QByteArray> messages = Routing_Table_Messages();
    for (const QByteArray& m : messages)
        S.connections().Send_Descriptor(i, m.constData(), int(m.size()), Send_Priority::Own);
    Sent_Routing_Table = messages;
}

void Originating::Send_Changed_Routing_Tables()
{
    Connections& links = S.connections();
    // Compared without the message IDs, which are new every time.
    const QList<QByteArray> messages = Routing_Table_Messages();
    auto payloads = [](const QList<QByteArray>& list) {
        QList<QByteArray> out;
        for (const QByteArray& m : list)
            out.push_back(m.mid(ID_Length));
        return out;
    };
    if (payloads(messages) == payloads(Sent_Routing_Table))
        return;
    Sent_Routing_Table = messages;
    for (const int i : links.Peer_Slots) {
        if (!links.Is_Peer_Connection(i) || !links.Rec(i).Link06.Up)
            continue;
        for (const QByteArray& m : messages)
            links.Send_Descriptor(i, m.constData(), int(m.size()), Send_Priority::Own);
    }
}

} // namespace qv
