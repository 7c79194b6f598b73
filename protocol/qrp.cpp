#include "protocol/qrp.h"

#include "protocol/wire_message.h"

#include "library/canonical_text.h"

#include <QSet>
#include <zlib.h>

namespace qv {

namespace {

constexpr uint32_t Golden_Multiplier = 0x4F1BBCDC;

enum : uint8_t { Variant_Reset = 0, Variant_Patch = 1 };

QByteArray Zlib_Compress(const QByteArray& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
                  uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(qsizetype(size));
    return out;
}

Qrp_Reading Refused(const QString& reason)
{
    Qrp_Reading r;
    r.Reason = reason;
    return r;
}

} // namespace

uint32_t Qrp_Hash(const QString& keyword, int bits)
{
    uint32_t folded = 0;
    int j = 0;
    for (QChar c : keyword) {
        folded ^= uint32_t(c.toLower().unicode() & 0xFF) << (j * 8);
        j = (j + 1) & 3;
    }
    const uint32_t product = folded * Golden_Multiplier;
    return bits >= 32 ? product : product >> (32 - bits);
}

QStringList Qrp_Keywords(const QString& file_name)
{
    QStringList words;
    QSet<QString> seen;
    QString word;
    auto finish = [&] {
        if (!word.isEmpty() && !seen.contains(word)) {
            seen.insert(word);
            words.append(word);
        }
        word.clear();
    };
    const QString canonical = Canonical_Text(file_name);
    for (qsizetype k = 0; k < canonical.size(); ++k) {
        const QChar c = canonical[k];
        // A character beyond the first plane comes as a surrogate pair: taken whole.
        if (c.isHighSurrogate() && k + 1 < canonical.size() && canonical[k + 1].isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, canonical[k + 1]);
            if (QChar::isLetterOrNumber(u)) {
                word += c;
                word += canonical[++k];
                continue;
            }
            finish();
            ++k;
            continue;
        }
        if (c.isLetterOrNumber())
            word += c;
        else
            finish();
    }
    finish();
    return words;
}

Qrp_Table::Qrp_Table(int slots, int infinity)
{
    int bits = 6;
    while ((1 << bits) < slots && bits < 20)
        ++bits;
    bits_ = bits;
    present_ = QByteArray(1 << bits, '\0');
    infinity_ = std::clamp(infinity, 2, 7);
}

void Qrp_Table::Add_Keyword(const QString& keyword)
{
    if (!keyword.isEmpty())
        present_[Qrp_Hash(Canonical_Text(keyword), bits_)] = 1;
}

void Qrp_Table::Add_File_Name(const QString& file_name)
{
    for (const QString& w : Qrp_Keywords(file_name))
        present_[Qrp_Hash(w, bits_)] = 1;
}

bool Qrp_Table::Contains(const QString& keyword) const
{
    return present_[Qrp_Hash(Canonical_Text(keyword), bits_)] != 0;
}

int Qrp_Table::Present_Count() const
{
    return int(present_.count('\1'));
}

QList<QByteArray> Qrp_Table::Messages() const
{
    QList<QByteArray> out;
    QByteArray reset(6, '\0');
    reset[0] = char(Variant_Reset);
    const uint32_t n = uint32_t(present_.size());
    for (int k = 0; k < 4; ++k)
        reset[1 + k] = char((n >> (8 * k)) & 0xFF);
    reset[5] = char(infinity_);
    out.append(Wire_Message(Fn_Route_Table, 1, reset));

    // After a RESET every slot is at infinity; a present keyword is one hop
    // away, so its change is 1 - infinity, written as a signed nibble with
    // the even slot in the high half of each byte.
    const uint8_t change = uint8_t(1 - infinity_) & 0x0F;
    QByteArray nibbles(present_.size() / 2, '\0');
    for (qsizetype k = 0; k < nibbles.size(); ++k)
        nibbles[k] = char((present_[2 * k] ? change << 4 : 0) | (present_[2 * k + 1] ? change : 0));
    const QByteArray packed = Zlib_Compress(nibbles);
    const int fragments = int((packed.size() + Qrp_Fragment_Bytes - 1) / Qrp_Fragment_Bytes);
    for (int f = 0; f < fragments; ++f) {
        QByteArray patch(5, '\0');
        patch[0] = char(Variant_Patch);
        patch[1] = char(f + 1);
        patch[2] = char(fragments);
        patch[3] = 1; // zlib
        patch[4] = 4; // bits an entry
        patch += packed.mid(qsizetype(f) * Qrp_Fragment_Bytes, Qrp_Fragment_Bytes);
        out.append(Wire_Message(Fn_Route_Table, 1, patch));
    }
    return out;
}

Qrp_Reading Read_Qrp_Message(QByteArrayView payload)
{
    if (payload.isEmpty())
        return Refused(QStringLiteral("empty route-table message"));
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    Qrp_Reading r;
    if (p[0] == Variant_Reset) {
        if (payload.size() != 6)
            return Refused(QStringLiteral("RESET of %1 bytes, not 6").arg(payload.size()));
        r.Message.Kind = Qrp_Message::Reset;
        r.Message.Table_Slots = uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 24;
        r.Message.Infinity = p[5];
        const uint32_t slots = r.Message.Table_Slots;
        if (slots == 0 || (slots & (slots - 1)) != 0)
            return Refused(QStringLiteral("table size %1 is not a power of two").arg(slots));
        if (r.Message.Infinity < 1)
            return Refused(QStringLiteral("infinity of 0"));
    } else if (p[0] == Variant_Patch) {
        if (payload.size() < 5)
            return Refused(QStringLiteral("PATCH header cut short"));
        r.Message.Kind = Qrp_Message::Patch;
        r.Message.Sequence = p[1];
        r.Message.Sequence_Size = p[2];
        r.Message.Compressed = p[3] == 1;
        r.Message.Entry_Bits = p[4];
        r.Message.Data = payload.sliced(5);
        if (r.Message.Sequence < 1 || r.Message.Sequence > r.Message.Sequence_Size)
            return Refused(QStringLiteral("PATCH %1 of %2").arg(r.Message.Sequence).arg(r.Message.Sequence_Size));
        if (p[3] > 1)
            return Refused(QStringLiteral("unknown compressor %1").arg(p[3]));
        const int bits = r.Message.Entry_Bits;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
            return Refused(QStringLiteral("entries of %1 bits").arg(bits));
    } else {
        return Refused(QStringLiteral("unknown route-table variant %1").arg(p[0]));
    }
    r.Ok = true;
    return r;
}

} // namespace qv
