#include "library/base32.h"

namespace qv {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The 5-bit value of a character, -1 outside the alphabet.
int Digit_Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return -1;
}

} // namespace

QByteArray Base32_Encode(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    quint32 bits = 0;
    int held = 0;
    for (const char byte : bytes) {
        bits = (bits << 8) | quint8(byte);
        held += 8;
        while (held >= 5) {
            held -= 5;
            out.append(Alphabet[(bits >> held) & 31]);
        }
    }
    if (held > 0)
        out.append(Alphabet[(bits << (5 - held)) & 31]);
    return out;
}

std::optional<QByteArray> Base32_Decode(QByteArrayView text)
{
    switch (text.size() % 8) {
    case 1:
    case 3:
    case 6: return std::nullopt;
    default: break;
    }
    QByteArray out;
    out.reserve(text.size() * 5 / 8);
    quint32 bits = 0;
    int held = 0;
    for (const char c : text) {
        const int v = Digit_Value(c);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 5) | quint32(v);
        held += 5;
        if (held >= 8) {
            held -= 8;
            out.append(char((bits >> held) & 0xFF));
        }
    }
    if ((bits & ((1u << held) - 1)) != 0)
        return std::nullopt;
    return out;
}

} // namespace qv
