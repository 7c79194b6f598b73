#include "protocol/ggep.h"

#include <zlib.h>

namespace qv {

namespace {

enum : uint8_t {
    Flag_Last = 0x80,
    Flag_Cobs = 0x40,
    Flag_Deflate = 0x20,
    Flag_Reserved = 0x10,
    Id_Length_Mask = 0x0F,
    Length_More = 0x80,
    Length_Last = 0x40,
    Length_Value = 0x3F,
};

Ggep_Reading Refused(const QString& reason)
{
    Ggep_Reading r;
    r.Reason = reason;
    return r;
}

// Inflates a zlib stream into at most Ggep_Max_Inflated bytes.
std::optional<QByteArray> Inflate_Bounded(QByteArrayView in)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    QByteArray out(Ggep_Max_Inflated + 1, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const qsizetype made = out.size() - qsizetype(z.avail_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END || made > Ggep_Max_Inflated)
        return std::nullopt;
    out.resize(made);
    return out;
}

} // namespace

const Ggep_Extension* Ggep_Reading::Find(QByteArrayView id) const
{
    for (const Ggep_Extension& e : Extensions)
        if (e.Id == id)
            return &e;
    return nullptr;
}

Ggep_Reading Read_Ggep(QByteArrayView bytes)
{
    if (bytes.isEmpty() || uint8_t(bytes[0]) != Ggep_Magic)
        return Refused(QStringLiteral("no GGEP magic byte"));
    Ggep_Reading r;
    qsizetype at = 1;
    for (;;) {
        if (at >= bytes.size())
            return Refused(QStringLiteral("block ends before its last extension"));
        const uint8_t flags = uint8_t(bytes[at++]);
        const int id_length = flags & Id_Length_Mask;
        if (flags & Flag_Reserved)
            return Refused(QStringLiteral("reserved flag bit set"));
        if (id_length == 0)
            return Refused(QStringLiteral("extension ID of length 0"));
        if (bytes.size() - at < id_length)
            return Refused(QStringLiteral("extension ID cut short"));
        Ggep_Extension e;
        e.Id = bytes.sliced(at, id_length).toByteArray();
        if (e.Id.contains('\0'))
            return Refused(QStringLiteral("NUL inside an extension ID"));
        at += id_length;
        // Six bits a byte, most significant first; 0x40 marks the last byte,
        // 0x80 says another follows, and exactly one of them is set.
        qsizetype length = 0;
        for (int k = 0;; ++k) {
            if (k == 3)
                return Refused(QStringLiteral("data length longer than 3 bytes"));
            if (at >= bytes.size())
                return Refused(QStringLiteral("data length cut short"));
            const uint8_t b = uint8_t(bytes[at++]);
            if (bool(b & Length_More) == bool(b & Length_Last))
                return Refused(QStringLiteral("bad data length byte"));
            length = (length << 6) | (b & Length_Value);
            if (b & Length_Last)
                break;
        }
        if (bytes.size() - at < length)
            return Refused(QStringLiteral("extension data runs past the end"));
        QByteArray data = bytes.sliced(at, length).toByteArray();
        at += length;
        if (flags & Flag_Cobs) {
            auto decoded = Cobs_Decode(data);
            if (!decoded)
                return Refused(QStringLiteral("bad COBS encoding in %1").arg(QString::fromLatin1(e.Id)));
            data = *decoded;
        }
        if (flags & Flag_Deflate) {
            auto inflated = Inflate_Bounded(data);
            if (!inflated)
                return Refused(QStringLiteral("bad or oversized compressed data in %1").arg(QString::fromLatin1(e.Id)));
            data = *inflated;
        }
        e.Data = data;
        r.Extensions.append(e);
        if (flags & Flag_Last)
            break;
    }
    r.Ok = true;
    r.Consumed = at;
    return r;
}

std::optional<QByteArray> Build_Ggep(const QList<Ggep_Extension>& extensions)
{
    if (extensions.isEmpty())
        return std::nullopt;
    QByteArray out(1, char(Ggep_Magic));
    for (qsizetype k = 0; k < extensions.size(); ++k) {
        const Ggep_Extension& e = extensions[k];
        if (e.Id.isEmpty() || e.Id.size() > 15 || e.Id.contains('\0') || e.Data.size() >= (1 << 18))
            return std::nullopt;
        const bool last = k + 1 == extensions.size();
        out += char((last ? Flag_Last : 0) | e.Id.size());
        out += e.Id;
        const uint32_t n = uint32_t(e.Data.size());
        if (n >= (1u << 12))
            out += char(Length_More | (n >> 12));
        if (n >= (1u << 6))
            out += char(Length_More | ((n >> 6) & Length_Value));
        out += char(Length_Last | (n & Length_Value));
        out += e.Data;
    }
    return out;
}

std::optional<QByteArray> Cobs_Decode(QByteArrayView encoded)
{
    QByteArray out;
    qsizetype at = 0;
    while (at < encoded.size()) {
        const int code = uint8_t(encoded[at++]);
        if (code == 0 || encoded.size() - at < code - 1)
            return std::nullopt;
        out.append(encoded.data() + at, code - 1);
        at += code - 1;
        if (code < 0xFF && at < encoded.size())
            out += '\0';
    }
    return out;
}

QByteArray Cobs_Encode(QByteArrayView plain)
{
    QByteArray out(1, '\0');
    qsizetype code_at = 0;
    int code = 1;
    auto close_group = [&] {
        out[code_at] = char(code);
        code_at = out.size();
        out += '\0';
        code = 1;
    };
    for (char c : plain) {
        if (c == '\0') {
            close_group();
            continue;
        }
        out += c;
        if (++code == 0xFF)
            close_group();
    }
    out[code_at] = char(code);
    return out;
}

std::optional<QList<Ipv4_Host>> Decode_Packed_Hosts(QByteArrayView data)
{
    if (data.size() % 6 != 0)
        return std::nullopt;
    QList<Ipv4_Host> hosts;
    for (qsizetype at = 0; at < data.size(); at += 6) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data() + at);
        hosts.append(
            {uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], uint16_t(p[4] | (p[5] << 8))});
    }
    return hosts;
}

} // namespace qv
