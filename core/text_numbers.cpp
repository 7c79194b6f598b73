#include "core/text_numbers.h"

#include <QLocale>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

double Val(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    bool digits = false;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    // An exponent counts only when digits follow it ("1e3" is 1000, "2e" is 2);
    // D is the old way of writing E.
    QString number = text.mid(start, i - start);
    if (i < n && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'-' || text[j] == u'+'))
            ++j;
        const qsizetype exponent_digits = j;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128)
            ++j;
        if (j > exponent_digits)
            number += u'e' + text.mid(i + 1, j - i - 1);
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    return ok ? v : 0;
}

bool Is_Numeric(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v);
}

double Round_Half_Even(double v)
{
    return std::nearbyint(v); // the default rounding mode rounds halves to even
}

int32_t To_Int32(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = Round_Half_Even(v);
    if (r >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

bool Box_Number(const QString& text, int32_t& value)
{
    if (!Is_Numeric(text))
        return false;
    value = To_Int32(text.trimmed().toDouble());
    return true;
}

QString Dec(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("0");
    if (std::fabs(v) < 9.0e15 && v == std::trunc(v))
        return QString::number(qint64(v));
    return QString::number(v, 'f', 0);
}

QString Pad_Left(const QString& text, int width)
{
    if (text.size() >= width)
        return text;
    return QString(width - text.size(), u' ') + text;
}

QString Fit_Fixed(const QString& text, int width)
{
    if (text.size() >= width)
        return text.left(width);
    return text + QString(width - text.size(), u' ');
}

QByteArray To_Wire(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        out[i] = c < 256 ? char(c) : '?';
    }
    return out;
}

QString From_Wire(const char* data, qsizetype len)
{
    return QString::fromLatin1(data, len);
}

QByteArray Name_To_Wire(const QString& name)
{
    return name.toUtf8();
}

QString Name_From_Wire(const char* data, qsizetype len)
{
    // Plain ASCII reads the same either way, and most names and queries are
    // plain ASCII: the decoder is for the rest.
    if (std::all_of(data, data + len, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(data, len);
    // A byte order mark at the start is a character of the name, not a mark.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(QByteArrayView(data, len));
    return utf8.hasError() ? QString::fromLatin1(data, len) : text;
}

QString Group_Digits(double whole, int min_digits)
{
    // Beyond 64 bits a whole number has no exact digits to group; clamp rather than overflow.
    constexpr double Limit = 9.0e18;
    const qint64 v = std::isfinite(whole) ? qint64(std::clamp(Round_Half_Even(whole), -Limit, Limit)) : 0;
    QString digits = QString::number(v < 0 ? -v : v);
    if (digits.size() < min_digits)
        digits = QString(min_digits - digits.size(), u'0') + digits;
    const QString sep = QLocale().groupSeparator();
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return v < 0 ? u'-' + out : out;
}

QString Fixed_Decimals(double v, int decimals)
{
    if (!std::isfinite(v))
        v = 0;
    return QLocale().toString(v, 'f', decimals).remove(QLocale().groupSeparator());
}

} // namespace qv
