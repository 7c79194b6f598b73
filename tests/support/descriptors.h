#pragma once
// The one way tests build descriptors: a header with a fresh (or given)
// message ID and any length field, true or not, then the payload; pong
// payloads; a descriptor's ID as bytes and as text.
#include "protocol/descriptor.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qv::test {

// A descriptor: header with a fresh (or given) message ID, then the payload.
inline QByteArray Descriptor(uint8_t function, int ttl, int hops, qint32 length, const QByteArray& payload = {},
                             const QByteArray& id = {})
{
    QByteArray d = id.isEmpty() ? Text_To_ID(New_Message_ID()) : id;
    d.append(char(function));
    d.append(char(ttl));
    d.append(char(hops));
    d.append(4, '\0');
    write_u32_le(d, 19, uint32_t(length));
    d.append(payload);
    return d;
}

// A pong payload: port, address, files, kilobytes.
inline QByteArray Pong_Payload(int port, const QByteArray& ip4, uint32_t files, uint32_t kb)
{
    QByteArray p(14, '\0');
    write_u16_le(p, 0, uint32_t(port));
    for (int k = 0; k < 4; ++k)
        p[2 + k] = ip4[k];
    write_u32_le(p, 6, files);
    write_u32_le(p, 10, kb);
    return p;
}

inline QByteArray Id_Of(const QByteArray& d)
{
    return d.left(16);
}
inline QString Id_Text(const QByteArray& d)
{
    return ID_To_Text(reinterpret_cast<const unsigned char*>(d.constData()));
}

} // namespace qv::test
