#pragma once
// The form in which words are compared and hashed: the route table we give
// our ultrapeer, the queries it routes to us and the local search all use
// it, as ultrapeers of today do before hashing a word. Compatibility
// decomposition (NFKD), combining marks left out, full case folding ("ß"
// becomes "ss"), then composed again (NFC): "Déjà Vu" is "deja vu",
// "Straße" is "strasse", "ＡＢＣ" is "abc".
#include <QString>
#include <QStringView>

namespace qv {

// Plain ASCII is only lower-cased, without a copy through the Unicode tables.
QString Canonical_Text(QStringView text);

} // namespace qv
