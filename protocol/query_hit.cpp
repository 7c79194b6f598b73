#include "protocol/query_hit.h"

#include "core/text_numbers.h"
#include "protocol/descriptor.h"
#include "protocol/hit06.h"
#include "protocol/wire_message.h"

#include <algorithm>

namespace qv {

namespace {

// A result record "index;size;name" (the name may hold ";"); false without both separators.
bool Split_Record(const QString& record, uint32_t& index, uint32_t& size, QString& name)
{
    const qsizetype first = record.indexOf(u';');
    const qsizetype second = first < 0 ? -1 : record.indexOf(u';', first + 1);
    if (second < 0)
        return false;
    index = To_Wire_U32(Val(record.left(first)));
    size = To_Wire_U32(Val(record.mid(first + 1, second - first - 1)));
    name = record.mid(second + 1);
    return true;
}

} // namespace

QByteArray Build_Query_Hit(const Hit_Responder& from, const QStringList& records, int* written)
{
    struct Piece {
        uint32_t index, size;
        QByteArray name;
    };
    QList<Piece> pieces;
    qsizetype payload = Query_Hit_Fixed_Length + Servent_ID_Length;
    for (const QString& record : records) {
        if (pieces.size() >= Query_Hit_Max_Results)
            break;
        Piece p{};
        QString name;
        if (!Split_Record(record, p.index, p.size, name))
            continue;
        p.name = Name_To_Wire(name);
        // A hit longer than a peer accepts would be dropped whole.
        const qsizetype grown = payload + 10 + p.name.size();
        if (grown > Query_Hit_Max_Length)
            break;
        payload = grown;
        pieces.append(std::move(p));
    }
    if (written)
        *written = int(pieces.size());

    QByteArray hit(Header_Size + payload, '\0');
    hit.replace(0, ID_Length, from.message_id.left(ID_Length).leftJustified(ID_Length, '\0'));
    hit[Function_At] = char(Fn_Query_Hit);
    hit[TTL_At] = char(std::clamp(from.ttl, 0, 255));
    hit[Hops_At] = 0;
    write_u32_le(hit, Length_At, uint32_t(payload));
    hit[Query_Hit_Count_At] = char(pieces.size());
    write_u16_le(hit, Query_Hit_Port_At, uint32_t(std::clamp(from.port, 0, 65535)));
    Write_IPv4(hit, Query_Hit_Address_At, from.address);
    write_u32_le(hit, Query_Hit_Speed_At, To_Wire_U32(from.speed));
    int pos = Query_Hit_Results_At;
    for (const Piece& p : pieces) {
        write_u32_le(hit, pos, p.index);
        write_u32_le(hit, pos + 4, p.size);
        hit.replace(pos + 8, p.name.size(), p.name);
        pos += 8 + int(p.name.size()) + 2; // two NULs end the name
    }
    hit.replace(int(hit.size()) - Servent_ID_Length, Servent_ID_Length, Text_To_ID(from.servent_id));
    return hit;
}

bool Read_Query_Hit(const char* d, int size, Query_Hit_Read& out)
{
    out = Query_Hit_Read{};
    if (size < Header_Size + Query_Hit_Fixed_Length + Servent_ID_Length)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(d);
    out.count = p[Query_Hit_Count_At];
    out.port = read_u16_le(p + Query_Hit_Port_At);
    out.address = Bytes_To_IP(p + Query_Hit_Address_At);
    out.speed = read_u32_le(p + Query_Hit_Speed_At);
    const int end = size - Servent_ID_Length;
    out.servent_id = ID_To_Text(p + end);

    int pos = Query_Hit_Results_At;
    for (int k = 0; k < out.count; ++k) {
        if (pos + 8 >= end) // no room for the numbers and one name byte
            break;
        Hit_Result r;
        r.index = read_u32_le(p + pos);
        r.size = read_u32_le(p + pos + 4);
        pos += 8;
        // The first byte always belongs to the name; it runs to the next NUL.
        const int start = pos++;
        while (pos < end && p[pos] != 0)
            ++pos;
        if (pos >= end) // a name without its terminator
            break;
        r.name = Name_From_Wire(d + start, pos - start);
        pos += 2;
        out.results.append(std::move(r));
    }
    return true;
}

QList<QByteArray> Build_Query_Hits06(const Hit_Responder& from, const QStringList& records,
                                     const std::function<QByteArray(uint32_t index)>& urn_of, int* written)
{
    QList<Our_Result> results;
    for (const QString& record : records) {
        Our_Result r;
        QString name;
        if (Split_Record(record, r.Index, r.Size, name)) {
            r.Name = name.toUtf8();
            if (urn_of)
                r.Sha1_Urn = urn_of(r.Index);
            results.push_back(r);
        }
    }
    const Ipv4_Host host{Parse_Dotted_Ipv4(from.address.toLatin1()).value_or(0),
                         uint16_t(std::clamp(from.port, 0, 65535))};
    Our_Hit_Flags flags;
    flags.Push = from.firewalled;
    flags.Busy = from.busy;
    const QByteArray id = Text_To_ID(from.servent_id);
    const QByteArray guid = from.message_id.left(ID_Length).leftJustified(ID_Length, '\0');
    QList<QByteArray> hits;
    int used = 0;
    while (used < results.size()) {
        const Built_Hit built = Build_Hit06(host, To_Wire_U32(from.speed), results.mid(used), flags, id,
                                            Hit06_Max_Payload, Hit06_Max_Results);
        if (built.Results_Used == 0)
            break; // a result that fits no hit, and all after it
        used += built.Results_Used;
        hits.push_back(Wire_Message(Fn_Query_Hit, uint8_t(std::clamp(from.ttl, 0, 255)), built.Payload, guid));
    }
    if (written)
        *written = used;
    return hits;
}

bool Read_Query_Hit06(const char* d, int size, Query_Hit_Read& out)
{
    out = Query_Hit_Read{};
    if (size < Header_Size)
        return false;
    const Hit_Reading reading = Read_Hit06(QByteArrayView(d + Header_Size, size - Header_Size));
    if (!reading.Ok)
        return false;
    const Query_Hit06& hit = reading.Hit;
    out.count = hit.Count;
    out.port = hit.Host.Port;
    out.address = hit.Host.Text().section(u':', 0, 0);
    out.speed = hit.Speed;
    out.servent_id = ID_To_Text(reinterpret_cast<const unsigned char*>(hit.Servent_Id.constData()));
    const Source_Flags flags = Source_Flags_Of(hit.Trailer);
    out.firewalled = flags.Firewalled;
    out.busy = flags.Busy;
    for (const Hit06_Result& r : hit.Results) {
        QByteArray sha1;
        for (const QByteArray& urn : r.Extensions.Urns)
            if (sha1.isEmpty())
                sha1 = Sha1_Of_Urn(urn);
        for (const Ggep_Extension& g : r.Extensions.Ggep)
            if (sha1.isEmpty() && g.Id == "H")
                sha1 = Sha1_Of_Ggep_Hash(g.Data);
        out.results.append({r.Index, r.Size, QString::fromUtf8(r.Name), sha1});
    }
    return true;
}

} // namespace qv
