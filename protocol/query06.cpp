#include "protocol/query06.h"

namespace qv {

Query_Reading Read_Query06(QByteArrayView payload)
{
    Query_Reading r;
    if (payload.size() < 3) {
        r.Reason = QStringLiteral("query of %1 bytes").arg(payload.size());
        return r;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    Query06& q = r.Query;
    q.Has_Flags = p[0] & 0x80;
    if (q.Has_Flags)
        q.Field = uint16_t(p[0] << 8 | p[1]);
    else
        q.Min_Speed = uint16_t(p[0] | p[1] << 8);
    const qsizetype nul = payload.indexOf('\0', 2);
    if (nul < 0) {
        r.Reason = QStringLiteral("search text without its closing NUL");
        return r;
    }
    q.Text = payload.sliced(2, nul - 2).toByteArray();
    q.Extensions = Read_Extension_Area(payload.sliced(nul + 1));
    for (const QByteArray& urn : q.Extensions.Urns)
        if (urn.compare("urn:", Qt::CaseInsensitive) == 0 || urn.compare("urn:sha1:", Qt::CaseInsensitive) == 0)
            q.Wants_Urns = true;
    r.Ok = true;
    return r;
}

QByteArray Build_Query06(QByteArrayView text, bool firewalled, QByteArrayView urn)
{
    const uint16_t flags = Query_Flags_In_Use | (firewalled ? Query_Firewalled : 0);
    QByteArray q;
    q += char(flags >> 8);
    q += char(flags & 0xFF);
    const qsizetype nul = text.indexOf('\0');
    q += (nul < 0 ? text : text.first(nul)).toByteArray();
    q += '\0';
    if (urn.isEmpty())
        q += "urn:";
    else
        q += urn;
    return q;
}

} // namespace qv
