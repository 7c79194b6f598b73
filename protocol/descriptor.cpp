#include "protocol/descriptor.h"

#include "core/text_numbers.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

uint32_t To_Wire_U32(double v)
{
    if (!std::isfinite(v) || v <= 0)
        return 0;
    const double r = Round_Half_Even(v);
    if (r >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(r);
}

QString Byte_To_Hex(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    const QChar out[2] = {QLatin1Char(digits[b >> 4]), QLatin1Char(digits[b & 15])};
    return QString(out, 2);
}

QString Number_To_IP(double n)
{
    const uint32_t v = uint32_t(std::fmod(std::max(n, 0.0), 4294967296.0));
    return QString::number(v & 0xFF) + u'.' + QString::number((v >> 8) & 0xFF) + u'.' +
           QString::number((v >> 16) & 0xFF) + u'.' + QString::number(v >> 24);
}

QString Bytes_To_IP(const unsigned char* p)
{
    return QString::number(p[0]) + u'.' + QString::number(p[1]) + u'.' + QString::number(p[2]) + u'.' +
           QString::number(p[3]);
}

int IP_Octet(const QString& dotted, int n)
{
    const QStringList parts = dotted.split(u'.');
    if (n < 1 || n > parts.size())
        return 0;
    return int(Val(parts[n - 1]));
}

void Write_IPv4(QByteArray& b, int offset, const QString& dotted)
{
    const QStringList parts = dotted.trimmed().split(u'.');
    uchar octets[4] = {0, 0, 0, 0};
    bool valid = parts.size() == 4;
    for (int k = 0; valid && k < 4; ++k) {
        bool ok = false;
        const uint v = parts[k].toUInt(&ok);
        valid = ok && v <= 255;
        octets[k] = uchar(v);
    }
    for (int k = 0; k < 4; ++k)
        b[offset + k] = char(valid ? octets[k] : 0);
}

QString Zero_Pad(int width, int length)
{
    return width > length ? QString(width - length, u'0') : QString();
}

QString New_Message_ID()
{
    QUuid g = QUuid::createUuid();
    if (g.isNull()) {
        // No GUID from the platform: still 32 hexadecimal digits.
        g = QUuid(QRandomGenerator::global()->generate(), ushort(QRandomGenerator::global()->generate()),
                  ushort(QRandomGenerator::global()->generate()), 0, 0, 0, 0, 0, 0, 0, 0);
        const quint64 tail = QRandomGenerator::global()->generate64();
        for (int k = 0; k < 8; ++k)
            g.data4[k] = uchar(tail >> (8 * k));
    }
    const QString d1 = QString::number(g.data1, 16).toUpper();
    const QString d2 = QString::number(g.data2, 16).toUpper();
    const QString d3 = QString::number(g.data3, 16).toUpper();
    QString text =
        Zero_Pad(8, int(d1.size())) + d1 + Zero_Pad(4, int(d2.size())) + d2 + Zero_Pad(4, int(d3.size())) + d3;
    for (int k = 0; k < 8; ++k)
        text += Byte_To_Hex(g.data4[k]);
    return text;
}

QString ID_To_Text(const unsigned char* p16)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text(32, Qt::Uninitialized);
    QChar* out = text.data();
    for (int k = 0; k < 16; ++k) {
        out[2 * k] = QLatin1Char(digits[p16[k] >> 4]);
        out[2 * k + 1] = QLatin1Char(digits[p16[k] & 15]);
    }
    return text;
}

static int Hex_Digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

QByteArray Text_To_ID(const QString& text)
{
    QByteArray out(16, '\0');
    for (int k = 0; k < 16 && 2 * k + 1 < text.size(); ++k) {
        const int hi = Hex_Digit(text[2 * k]);
        const int lo = Hex_Digit(text[2 * k + 1]);
        if (hi >= 0 && lo >= 0)
            out[k] = char((hi << 4) | lo);
    }
    return out;
}

void Descriptor_Header::Set_Length(uint32_t n)
{
    for (int k = 0; k < 4; ++k)
        Payload_Length[k] = uint8_t((n >> (8 * k)) & 0xFF);
}

QByteArray Descriptor_Header::Bytes() const
{
    QByteArray b = Text_To_ID(ID_Text);
    b.append(char(Function));
    b.append(char(TTL));
    b.append(char(Hops));
    b.append(reinterpret_cast<const char*>(Payload_Length), 4);
    return b;
}

void New_Header(Descriptor_Header& h, int my_ttl)
{
    h.ID_Text = New_Message_ID();
    h.Function = 0;
    h.TTL = uint8_t(std::clamp(my_ttl, 0, 255));
    h.Hops = 0;
    h.Set_Length(0);
}

void Forward_Copy::Copy_Other(const char* d, int size)
{
    if (size <= int(sizeof small_)) {
        std::memcpy(small_, d, size_t(std::max(size, 0)));
        data_ = small_;
    } else {
        large_ = QByteArray(d, size);
        data_ = large_.data();
    }
}

void Address_Octets::Learn(const QString& dotted)
{
    if (!known_ || dotted != text_) {
        QByteArray b(4, '\0');
        Write_IPv4(b, 0, dotted);
        std::memcpy(octets_, b.constData(), 4);
        known_ = true;
    }
    text_ = dotted;
}

} // namespace qv
