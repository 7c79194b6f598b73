#pragma once
// The 20 bytes of a file's SHA-1: the name a file goes by in urns, in the hash
// cache and in requests by content.
#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <array>
#include <cstring>
#include <optional>

namespace qv {

struct Sha1_Digest {
    static constexpr qsizetype Size = 20;
    std::array<unsigned char, Size> bytes{};

    // The digest held by exactly 20 bytes; nothing for any other length.
    static std::optional<Sha1_Digest> From_Bytes(QByteArrayView raw)
    {
        if (raw.size() != Size)
            return std::nullopt;
        Sha1_Digest d;
        std::memcpy(d.bytes.data(), raw.data(), Size);
        return d;
    }
    QByteArray To_Bytes() const { return QByteArray(reinterpret_cast<const char*>(bytes.data()), Size); }
    QByteArray To_Hex() const { return To_Bytes().toHex(); }

    friend bool operator==(const Sha1_Digest&, const Sha1_Digest&) = default;
};

inline size_t qHash(const Sha1_Digest& d, size_t seed = 0) noexcept
{
    return qHashBits(d.bytes.data(), Sha1_Digest::Size, seed);
}

} // namespace qv
