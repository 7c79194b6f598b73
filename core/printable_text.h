#pragma once
// Text from outside (a peer's reply, a link handed on) shown where control
// characters act: on a terminal they move the cursor, set the window title
// and worse.
#include <QString>

namespace qv {

// C0, DEL and C1: the characters a terminal acts on, and that no file name holds.
inline bool Is_Control_Character(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// The text with every control character (C0, DEL and C1) written as "\x" and
// two hexadecimal digits; everything else is kept.
inline QString Printable(const QString& text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (Is_Control_Character(u)) {
            out += QLatin1String("\\x");
            out += QLatin1Char(Hex[u >> 4]);
            out += QLatin1Char(Hex[u & 0xf]);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace qv
