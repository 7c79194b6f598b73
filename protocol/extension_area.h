#pragma once
// The extension area of a query (after the search text's NUL) and of a hit's
// result (between its two NULs): parts separated by 0x1C, each a urn
// ("urn:sha1:<32 base32>"), a GGEP block or plain text such as XML. A GGEP
// block is read by its own lengths, since its data may hold 0x1C bytes.
#include "protocol/ggep.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace qv {

constexpr char Extension_Separator = 0x1C;

struct Extension_Area {
    QList<QByteArray> Urns;        // "urn:sha1:..." as sent, a bare "urn:" included
    QList<Ggep_Extension> Ggep;    // from every block in the area
    QList<QByteArray> Plain_Parts; // anything else (XML, legacy text)
    int Bad_Blocks = 0;            // GGEP blocks that did not read; skipped to the next 0x1C
    // Bytes after a NUL that ends the area early (a query's trailing NUL).
    qsizetype Trailing_Bytes = 0;
};

// Reads the whole of bytes. A NUL outside a GGEP block ends the area.
Extension_Area Read_Extension_Area(QByteArrayView bytes);

// The 32 base32 characters of the SHA-1 of a "urn:sha1:" urn or of a
// "urn:bitprint:SHA1.TTH" one (any case of the prefix), upper-cased; empty
// when the urn is neither.
QByteArray Sha1_Of_Urn(QByteArrayView urn);
// The same from the data of a GGEP "H" extension (a type byte, then the
// digest); empty when it holds no SHA-1.
QByteArray Sha1_Of_Ggep_Hash(QByteArrayView data);

} // namespace qv
