#include "library/urn.h"

#include "core/ascii_text.h"
#include "library/base32.h"

#include <algorithm>

namespace qv {

namespace {

constexpr qsizetype Sha1_Text_Length = 32;  // base32 of 20 bytes
constexpr qsizetype Tiger_Text_Length = 39; // base32 of 24 bytes

// Takes prefix off the front of text when text starts with it (ASCII letters
// compared without regard to case).
bool Take_Prefix(QByteArrayView& text, QByteArrayView prefix)
{
    if (text.size() < prefix.size() || qstrnicmp(text.data(), prefix.data(), prefix.size()) != 0)
        return false;
    text = text.sliced(prefix.size());
    return true;
}

std::optional<Sha1_Digest> Sha1_From_Text(QByteArrayView text)
{
    if (text.size() != Sha1_Text_Length)
        return std::nullopt;
    const auto raw = Base32_Decode(text);
    return raw ? Sha1_Digest::From_Bytes(*raw) : std::nullopt;
}

} // namespace

QByteArray Sha1_Urn(const Sha1_Digest& digest)
{
    return QByteArrayLiteral("urn:sha1:") + Base32_Encode(digest.To_Bytes());
}

std::optional<Sha1_Digest> Parse_Urn(QByteArrayView text)
{
    text = Trim_White_Space(text);
    if (!Take_Prefix(text, "urn:"))
        return std::nullopt;
    if (Take_Prefix(text, "sha1:"))
        return Sha1_From_Text(text);
    if (Take_Prefix(text, "bitprint:")) {
        if (text.size() != Sha1_Text_Length + 1 + Tiger_Text_Length || text[Sha1_Text_Length] != '.')
            return std::nullopt;
        if (!Base32_Decode(text.sliced(Sha1_Text_Length + 1)))
            return std::nullopt;
        return Sha1_From_Text(text.first(Sha1_Text_Length));
    }
    return std::nullopt;
}

std::vector<Sha1_Digest> Find_Urns(QByteArrayView extension)
{
    std::vector<Sha1_Digest> found;
    const qsizetype nul = extension.indexOf('\0');
    if (nul >= 0)
        extension = extension.first(nul);
    qsizetype start = 0;
    while (start <= extension.size()) {
        qsizetype end = extension.sliced(start).indexOf('\x1C');
        end = end < 0 ? extension.size() : start + end;
        const auto digest = Parse_Urn(extension.sliced(start, end - start));
        if (digest && std::find(found.begin(), found.end(), *digest) == found.end())
            found.push_back(*digest);
        start = end + 1;
    }
    return found;
}

} // namespace qv
