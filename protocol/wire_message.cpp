#include "protocol/wire_message.h"

#include "protocol/descriptor.h"

#include <QRandomGenerator>

namespace qv {

QByteArray New_Message_Guid()
{
    QByteArray g(16, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(g.data()), 4);
    g[8] = char(0xFF);
    g[15] = '\0';
    return g;
}

QByteArray Wire_Message(uint8_t function, uint8_t ttl, QByteArrayView payload, QByteArrayView guid)
{
    QByteArray m = guid.size() == 16 ? guid.toByteArray() : New_Message_Guid();
    m.resize(Header_Size);
    m[16] = char(function);
    m[17] = char(ttl);
    m[18] = '\0';
    write_u32_le(m, 19, uint32_t(payload.size()));
    m.append(payload.data(), payload.size());
    return m;
}

} // namespace qv
