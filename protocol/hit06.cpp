#include "protocol/hit06.h"

#include "protocol/descriptor.h"

#include <algorithm>

namespace qv {

namespace {

Hit_Reading Refused(const QString& reason)
{
    Hit_Reading r;
    r.Reason = reason;
    return r;
}

QByteArrayView Up_To_Nul(QByteArrayView b)
{
    const qsizetype nul = b.indexOf('\0');
    return nul < 0 ? b : b.first(nul);
}

std::optional<bool> Flag_If_Known(bool known, bool value)
{
    return known ? std::optional<bool>(value) : std::nullopt;
}

// The trailer: vendor code, open data size, open data, private area.
bool Read_Trailer(QByteArrayView t, Hit_Trailer& trailer, QString& reason)
{
    if (t.size() < 4) {
        reason = QStringLiteral("trailer of %1 bytes, shorter than a vendor code").arg(t.size());
        return false;
    }
    trailer.Vendor = t.first(4).toByteArray();
    if (t.size() == 4)
        return true;
    const int open_size = uint8_t(t[4]);
    if (t.size() - 5 < open_size) {
        reason = QStringLiteral("open data of %1 bytes runs past the trailer").arg(open_size);
        return false;
    }
    trailer.Open_Data = t.sliced(5, open_size).toByteArray();
    if (open_size >= 2) {
        const uint8_t mask = uint8_t(trailer.Open_Data[0]);
        const uint8_t value = uint8_t(trailer.Open_Data[1]);
        // The push flag is the odd one out: its value sits in the first byte.
        trailer.Push = Flag_If_Known(value & Hit_Flag_Push, mask & Hit_Flag_Push);
        trailer.Busy = Flag_If_Known(mask & Hit_Flag_Busy, value & Hit_Flag_Busy);
        trailer.Have_Uploaded = Flag_If_Known(mask & Hit_Flag_Have_Uploaded, value & Hit_Flag_Have_Uploaded);
        trailer.Speed_Measured = Flag_If_Known(mask & Hit_Flag_Speed_Measured, value & Hit_Flag_Speed_Measured);
        trailer.Ggep_In_Private = Flag_If_Known(mask & Hit_Flag_Ggep, value & Hit_Flag_Ggep);
    } else if (open_size == 1) {
        trailer.Push = bool(uint8_t(trailer.Open_Data[0]) & Hit_Flag_Push);
    }
    trailer.Private_Area = t.sliced(5 + open_size).toByteArray();
    if (!trailer.Private_Area.isEmpty() && uint8_t(trailer.Private_Area[0]) == Ggep_Magic) {
        const Ggep_Reading g = Read_Ggep(trailer.Private_Area);
        if (g.Ok)
            trailer.Private_Ggep = g.Extensions;
    }
    return true;
}

// Where a result's extension area ends: its closing NUL, or -1. A GGEP block
// is passed over by its own lengths, since its data may hold NUL bytes;
// one that does not read ends at the next NUL as any other part.
qsizetype Extension_End(QByteArrayView body, qsizetype at)
{
    bool part_start = true;
    while (at < body.size()) {
        const char c = body[at];
        if (c == '\0')
            return at;
        if (part_start && uint8_t(c) == Ggep_Magic) {
            const Ggep_Reading g = Read_Ggep(body.sliced(at));
            if (g.Ok) {
                at += g.Consumed;
                continue;
            }
        }
        part_start = c == Extension_Separator;
        ++at;
    }
    return -1;
}

} // namespace

Hit_Reading Read_Hit06(QByteArrayView payload)
{
    if (payload.size() < Hit_Header_Bytes + Servent_Id_Bytes)
        return Refused(QStringLiteral("hit of %1 bytes, shorter than its header and servent ID").arg(payload.size()));
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    Hit_Reading r;
    Query_Hit06& hit = r.Hit;
    hit.Count = p[0];
    hit.Host.Port = read_u16_le(p + 1);
    hit.Host.Ip = uint32_t(p[3]) << 24 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 8 | p[6];
    hit.Speed = read_u32_le(p + 7);
    const qsizetype id_at = payload.size() - Servent_Id_Bytes;
    hit.Servent_Id = payload.sliced(id_at).toByteArray();
    const QByteArrayView body = payload.first(id_at);
    qsizetype at = Hit_Header_Bytes;
    for (int k = 0; k < hit.Count; ++k) {
        if (body.size() - at < 8)
            return Refused(QStringLiteral("result %1 of %2 runs past the payload").arg(k + 1).arg(hit.Count));
        Hit06_Result result;
        result.Index = read_u32_le(p + at);
        result.Size = read_u32_le(p + at + 4);
        at += 8;
        const qsizetype name_end = body.indexOf('\0', at);
        const qsizetype ext_end = name_end < 0 ? -1 : Extension_End(body, name_end + 1);
        if (ext_end < 0)
            return Refused(QStringLiteral("result %1 of %2 has no closing NUL").arg(k + 1).arg(hit.Count));
        result.Name = body.sliced(at, name_end - at).toByteArray();
        result.Extensions = Read_Extension_Area(body.sliced(name_end + 1, ext_end - name_end - 1));
        at = ext_end + 1;
        hit.Results.append(result);
    }
    if (at < body.size()) {
        Hit_Trailer trailer;
        if (!Read_Trailer(body.sliced(at), trailer, r.Reason))
            return Refused(r.Reason);
        hit.Trailer = trailer;
    }
    r.Ok = true;
    return r;
}

Source_Flags Source_Flags_Of(const std::optional<Hit_Trailer>& trailer)
{
    if (!trailer || trailer->Open_Data.size() < 2)
        return {};
    return {trailer->Push.value_or(false), trailer->Busy.value_or(false)};
}

Built_Hit Build_Hit06(const Ipv4_Host& host, uint32_t speed, const QList<Our_Result>& results,
                      const Our_Hit_Flags& flags, QByteArrayView servent_id, qsizetype max_payload,
                      int max_results)
{
    QByteArray trailer = Our_Vendor_Code.toByteArray();
    trailer += char(2);
    // Every flag we send is meaningful; no GGEP follows in the private area.
    const uint8_t known = Hit_Flag_Busy | Hit_Flag_Have_Uploaded | Hit_Flag_Speed_Measured | Hit_Flag_Ggep;
    uint8_t value = Hit_Flag_Push; // push flag known
    if (flags.Busy)
        value |= Hit_Flag_Busy;
    if (flags.Have_Uploaded)
        value |= Hit_Flag_Have_Uploaded;
    if (flags.Speed_Measured)
        value |= Hit_Flag_Speed_Measured;
    trailer += char(known | (flags.Push ? Hit_Flag_Push : 0));
    trailer += char(value);
    QByteArray id = servent_id.first(std::min<qsizetype>(servent_id.size(), Servent_Id_Bytes)).toByteArray();
    id.resize(Servent_Id_Bytes, '\0');

    Built_Hit built;
    QByteArray body(Hit_Header_Bytes, '\0');
    write_u16_le(body, 1, host.Port);
    for (int k = 0; k < 4; ++k)
        body[3 + k] = char((host.Ip >> (24 - 8 * k)) & 0xFF);
    write_u32_le(body, 7, speed);
    const qsizetype fixed = Hit_Header_Bytes + trailer.size() + Servent_Id_Bytes;
    for (const Our_Result& res : results) {
        if (built.Results_Used >= std::min(max_results, 255))
            break;
        QByteArray one(8, '\0');
        write_u32_le(one, 0, res.Index);
        write_u32_le(one, 4, res.Size);
        one += Up_To_Nul(res.Name).toByteArray();
        one += '\0';
        one += Up_To_Nul(res.Sha1_Urn).toByteArray();
        one += '\0';
        if (fixed + (body.size() - Hit_Header_Bytes) + one.size() > max_payload)
            break;
        body += one;
        ++built.Results_Used;
    }
    body[0] = char(built.Results_Used);
    built.Payload = body + trailer + id;
    return built;
}

} // namespace qv
