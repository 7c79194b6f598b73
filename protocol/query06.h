#pragma once
// A query (0x80) read and written the 0.6 way. The two bytes before the
// search text were once a little-endian minimum speed; with the top bit of
// the first byte set they are big-endian flags instead. The search text ends
// at the first NUL; an extension area (urns, GGEP, a bare "urn:" asking for
// urns in the hits) may follow up to the end of the payload.
#include "protocol/extension_area.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qv {

enum : uint16_t {
    Query_Flags_In_Use = 0x8000,   // the field is flags; no minimum speed
    Query_Firewalled = 0x4000,     // the searcher cannot take incoming connections
    Query_Wants_Xml = 0x2000,      // hits may carry XML metadata
    Query_Leaf_Guided = 0x1000,    // the leaf steers the ultrapeer's dynamic query
    Query_Ggep_H_Allowed = 0x0800, // hashes may come as GGEP "H" in the hits
    Query_Out_Of_Band = 0x0400,    // hits go by UDP to the address in the message ID
};

struct Query06 {
    uint16_t Field = 0; // the two bytes as flags (big-endian) when Has_Flags
    bool Has_Flags = false;
    uint16_t Min_Speed = 0; // the old reading (little-endian) when !Has_Flags
    QByteArray Text;
    Extension_Area Extensions;
    bool Wants_Urns = false; // a bare "urn:" (or "urn:sha1:") in the extension area

    bool Flag(uint16_t bit) const { return Has_Flags && (Field & bit); }
};

struct Query_Reading {
    bool Ok = false;
    QString Reason;
    Query06 Query;
};

// A payload of fewer than 3 bytes, or with no NUL after its text, is malformed.
Query_Reading Read_Query06(QByteArrayView payload);

// Our query: flags 0x8000 (plus 0x4000 when firewalled), the text, its NUL,
// then "urn:" so that hits carry their hashes, or the urn of the one file a
// search by content asks for (which asks for that kind of urn in the hits).
QByteArray Build_Query06(QByteArrayView text, bool firewalled, QByteArrayView urn = {});

// The search text of a query that asks for a file by its content alone, its
// urn in the extension area: servents drop a query whose text is empty, so
// one backslash stands in, as 0.6 servents expect.
inline constexpr char Urn_Query_Text[] = "\\";

} // namespace qv
