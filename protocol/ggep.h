#pragma once
// GGEP extension blocks: a 0xC3 magic byte, then extensions, each a flags
// byte, an ID of 1 to 15 bytes, a data length in 1 to 3 bytes and the data,
// which may be COBS-encoded (so it holds no NUL) and deflated. Blocks travel
// in pongs, queries, between the NULs of a hit's result and in a hit's
// private area.
#include "protocol/ipv4_host.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace qv {

constexpr uint8_t Ggep_Magic = 0xC3;
// A deflated extension may not expand beyond this.
constexpr int Ggep_Max_Inflated = 65536;

struct Ggep_Extension {
    QByteArray Id;
    QByteArray Data; // COBS undone and inflated
    friend bool operator==(const Ggep_Extension&, const Ggep_Extension&) = default;
};

struct Ggep_Reading {
    bool Ok = false;
    QString Reason;         // why the block was refused
    qsizetype Consumed = 0; // bytes from the magic to the end of the last extension
    QList<Ggep_Extension> Extensions;

    const Ggep_Extension* Find(QByteArrayView id) const;
};

// Reads the block at the front of bytes (which starts with the magic) up to
// the extension flagged last; bytes after it are not read.
Ggep_Reading Read_Ggep(QByteArrayView bytes);

// A block of the given extensions, the last one flagged, with neither COBS
// nor compression. Nullopt when an ID is not 1 to 15 bytes without NUL or
// data is 256 KB or more.
std::optional<QByteArray> Build_Ggep(const QList<Ggep_Extension>& extensions);

// Undoes COBS (Consistent Overhead Byte Stuffing); nullopt when malformed.
std::optional<QByteArray> Cobs_Decode(QByteArrayView encoded);
QByteArray Cobs_Encode(QByteArrayView plain);

// Packed hosts ("IPP" and the like): six bytes each, four address bytes in
// wire order then a little-endian port. Nullopt when the size is not a
// multiple of six.
std::optional<QList<Ipv4_Host>> Decode_Packed_Hosts(QByteArrayView data);

} // namespace qv
