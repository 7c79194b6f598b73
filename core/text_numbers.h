#pragma once
// Small text and number helpers shared by every subsystem: the conversions the
// servent's texts are built from (numeric value of a box's text, decimal text,
// fixed-width padding, one byte per character).
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qv {

// Numeric value of a text as a box reads it: leading blanks skipped, then the
// longest prefix that reads as a decimal number, an exponent included ("1e3"
// is 1000); 0 when there is none or when it is beyond the range of a double.
double Val(const QString& text);

// True when the whole text (blanks around it allowed) is a decimal number.
bool Is_Numeric(const QString& text);

// Nearest whole number, halves to the even neighbour.
double Round_Half_Even(double v);

// Nearest whole number clamped into a 32-bit signed range (for numeric settings).
int32_t To_Int32(double v);

// A number box's value: when the whole text (blanks around it allowed) is a
// number, the nearest whole number clamped into 32 bits, and true.
bool Box_Number(const QString& text, int32_t& value);

// Decimal text of a whole number held in a double ("1048576", never "1.04858e+06").
QString Dec(double v);

// Text with blanks in front up to width characters; a longer text is returned as is.
QString Pad_Left(const QString& text, int width);

// Text cut or padded on the right with blanks to exactly width characters.
QString Fit_Fixed(const QString& text, int width);

// One byte per character: characters above 255 become '?'.
QByteArray To_Wire(const QString& text);
QString From_Wire(const char* data, qsizetype len);
inline QString From_Wire(const QByteArray& b)
{
    return From_Wire(b.constData(), b.size());
}

// File names and search texts on the wire are UTF-8, as 0.6 servents write
// them. Bytes that are not valid UTF-8 come from an older servent and read as
// Latin-1, so a name such a servent sends is still found.
QByteArray Name_To_Wire(const QString& name);
QString Name_From_Wire(const char* data, qsizetype len);
inline QString Name_From_Wire(const QByteArray& b)
{
    return Name_From_Wire(b.constData(), b.size());
}

// Digit grouping as the user's locale groups them.
QString Group_Digits(double whole, int min_digits = 1);
// A value with a fixed number of decimals, the locale's decimal point.
QString Fixed_Decimals(double v, int decimals);

} // namespace qv
