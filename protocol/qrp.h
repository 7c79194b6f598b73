#pragma once
// Query routing: a leaf tells its ultrapeer which keywords its shared files
// hold, as a table of slots indexed by the keyword's hash, so the ultrapeer
// passes on only the queries that may match. The table goes over as a RESET
// (size and "infinity") and PATCH messages carrying the slots as signed
// changes, 4 bits each, zlib-compressed and cut into fragments.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qv {

constexpr int Qrp_Default_Slots = 65536;
constexpr int Qrp_Default_Infinity = 7;
// Compressed patch bytes in one PATCH message.
constexpr int Qrp_Fragment_Bytes = 4096;

// The keyword hash: each character lower-cased and cut to its low byte, the
// bytes folded four by four with exclusive or, multiplied by 0x4F1BBCDC and
// the top `bits` bits of the low 32 kept. bits is 1 to 32.
uint32_t Qrp_Hash(const QString& keyword, int bits);

// The keywords of a file name: runs of letters and digits of its canonical
// form (library/canonical_text.h), every other character a separator, each
// run once. "Lab Alpha_song.MP3" gives lab, alpha, song, mp3; "Straße Olé"
// gives strasse, ole.
QStringList Qrp_Keywords(const QString& file_name);

class Qrp_Table {
public:
    // slots is a power of two from 64 to 2^20; infinity from 2 to 7 (it must fit a 4-bit change).
    explicit Qrp_Table(int slots = Qrp_Default_Slots, int infinity = Qrp_Default_Infinity);

    void Add_Keyword(const QString& keyword);
    void Add_File_Name(const QString& file_name);
    bool Contains(const QString& keyword) const;
    int Slots() const { return int(present_.size()); }
    int Bits() const { return bits_; }
    int Infinity() const { return infinity_; }
    int Present_Count() const;

    // The RESET and the PATCH fragments that bring a peer's copy from empty to
    // this table, as whole messages (function 0x30, TTL 1, hops 0).
    QList<QByteArray> Messages() const;

private:
    QByteArray present_; // one byte a slot, 1 when a keyword hashes there
    int bits_;
    int infinity_;
};

struct Qrp_Message {
    enum Kind { Reset, Patch } Kind = Reset;
    // RESET
    uint32_t Table_Slots = 0;
    int Infinity = 0;
    // PATCH
    int Sequence = 0;
    int Sequence_Size = 0;
    bool Compressed = false;
    int Entry_Bits = 0;
    QByteArrayView Data;
};

struct Qrp_Reading {
    bool Ok = false;
    QString Reason;
    Qrp_Message Message;
};

// Checks a route-table payload: a RESET of 6 bytes with a table size that is
// a power of two and an infinity of at least 1, or a PATCH whose sequence
// number is within its size, compressor 0 or 1 and entries of 1, 2, 4 or 8 bits.
Qrp_Reading Read_Qrp_Message(QByteArrayView payload);

} // namespace qv
