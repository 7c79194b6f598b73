#pragma once
// ASCII helpers for the text of protocol heads (HTTP, handshakes, urns):
// blanks, letter case, tokens and decimal numbers, all bounded by the view
// they are given.
#include <QByteArrayView>
#include <QList>
#include <limits>
#include <optional>

namespace qv {

inline bool Is_Blank(char c)
{
    return c == ' ' || c == '\t';
}

inline char Lower_Ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

inline bool Same_Ignoring_Case(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (Lower_Ascii(a[i]) != Lower_Ascii(b[i]))
            return false;
    return true;
}

inline bool Starts_Ignoring_Case(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() && Same_Ignoring_Case(text.first(prefix.size()), prefix);
}

// The text without the characters is_blank takes at either end.
inline QByteArrayView Trim_If(QByteArrayView text, bool (*is_blank)(char))
{
    while (!text.isEmpty() && is_blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && is_blank(text.back()))
        text.chop(1);
    return text;
}

inline QByteArrayView Trim_Blanks(QByteArrayView text)
{
    return Trim_If(text, Is_Blank);
}

// Blanks and line ends.
inline bool Is_White_Space(char c)
{
    return Is_Blank(c) || c == '\r' || c == '\n';
}

inline QByteArrayView Trim_White_Space(QByteArrayView text)
{
    return Trim_If(text, Is_White_Space);
}

// A character of a token (a method, a header name, a range unit).
inline bool Is_Token_Char(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    for (const char t : QByteArrayView("!#$%&'*+-.^_`|~"))
        if (c == t)
            return true;
    return false;
}

inline bool Is_Token(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (!Is_Token_Char(c))
            return false;
    return true;
}

inline bool Is_Digit(char c)
{
    return c >= '0' && c <= '9';
}

// A whole decimal number made of digits only. Numbers beyond what a qint64
// holds come out as Too_Large, which callers treat as larger than any file.
constexpr qint64 Too_Large = std::numeric_limits<qint64>::max();

inline std::optional<qint64> Read_Digits(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 v = 0;
    for (const char c : text) {
        if (!Is_Digit(c))
            return std::nullopt;
        if (v > (Too_Large - 9) / 10)
            v = Too_Large;
        else
            v = v * 10 + (c - '0');
    }
    return v;
}

// The items of a separated list, blanks around each removed; empty items kept.
inline QList<QByteArrayView> Split_List(QByteArrayView text, char separator)
{
    QList<QByteArrayView> items;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(separator, start);
        items.append(Trim_Blanks(text.sliced(start, (end < 0 ? text.size() : end) - start)));
        if (end < 0)
            return items;
        start = end + 1;
    }
}

} // namespace qv
