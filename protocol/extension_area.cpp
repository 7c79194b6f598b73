#include "protocol/extension_area.h"

#include "library/base32.h"

namespace qv {

Extension_Area Read_Extension_Area(QByteArrayView bytes)
{
    Extension_Area area;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const char first = bytes[at];
        if (first == Extension_Separator) {
            ++at;
            continue;
        }
        if (first == '\0') {
            area.Trailing_Bytes = bytes.size() - at - 1;
            break;
        }
        if (uint8_t(first) == Ggep_Magic) {
            const Ggep_Reading g = Read_Ggep(bytes.sliced(at));
            if (g.Ok) {
                area.Ggep += g.Extensions;
                at += g.Consumed;
                continue;
            }
            ++area.Bad_Blocks;
            const qsizetype next = bytes.indexOf(Extension_Separator, at);
            at = next < 0 ? bytes.size() : next + 1;
            continue;
        }
        qsizetype end = at;
        while (end < bytes.size() && bytes[end] != Extension_Separator && bytes[end] != '\0')
            ++end;
        const QByteArrayView part = bytes.sliced(at, end - at);
        if (part.size() >= 4 && part.first(4).compare("urn:", Qt::CaseInsensitive) == 0)
            area.Urns.append(part.toByteArray());
        else
            area.Plain_Parts.append(part.toByteArray());
        at = end;
    }
    return area;
}

QByteArray Sha1_Of_Urn(QByteArrayView urn)
{
    constexpr QByteArrayView prefix = "urn:sha1:";
    // A bitprint is the SHA-1, a dot and the tiger tree hash.
    constexpr QByteArrayView bitprint = "urn:bitprint:";
    QByteArrayView base32;
    if (urn.size() == prefix.size() + 32 && urn.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0)
        base32 = urn.sliced(prefix.size());
    else if (urn.size() > bitprint.size() + 33 &&
             urn.first(bitprint.size()).compare(bitprint, Qt::CaseInsensitive) == 0 && urn[bitprint.size() + 32] == '.')
        base32 = urn.sliced(bitprint.size(), 32);
    else
        return {};
    QByteArray hash = base32.toByteArray().toUpper();
    for (char c : hash)
        if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')))
            return {};
    return hash;
}

QByteArray Sha1_Of_Ggep_Hash(QByteArrayView data)
{
    // A type byte (1: SHA-1, 2: SHA-1 and tiger tree hash), then the digests.
    if (data.size() < 21 || (data[0] != 1 && data[0] != 2))
        return {};
    return Base32_Encode(data.sliced(1, 20));
}

} // namespace qv
