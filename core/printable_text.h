#pragma once
// Text from outside (a peer's reply, a link handed on) shown where control
// characters act: on a terminal they move the cursor, set the window title
// and worse.
#include <QString>

namespace qv {

// The text with every control character (C0, DEL and C1) written as "\x" and
// two hexadecimal digits; everything else is kept.
inline QString Printable(const QString& text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0)) {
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
