#pragma once
// Urns that name a file by its content: "urn:sha1:" and 32 base32 characters,
// as hits announce them, queries ask for them and requests by content
// ("/uri-res/N2R?urn:sha1:...") name them.
#include "library/sha1_digest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <vector>

namespace qv {

// "urn:sha1:" followed by the 32 upper-case base32 characters of the digest.
QByteArray Sha1_Urn(const Sha1_Digest& digest);

// The SHA-1 a urn text names: "urn:sha1:<32 base32>", or "urn:bitprint:<32
// base32>.<39 base32>" whose first part is the SHA-1 (the second, a Tiger tree
// root, must be well formed too). The "urn:" and type prefixes are read without
// regard to case, and blanks around the text are ignored. Nothing for any
// other text, a bare "urn:" or "urn:sha1:" (a query's request for urns in the
// hits) included.
std::optional<Sha1_Digest> Parse_Urn(QByteArrayView text);

// The SHA-1s named by the urns of a query's or a hit's extension text, where
// fields are separated by 0x1C (and end at a NUL), in order, each one once.
// Fields that are not urns (GGEP blocks, XML, other urn types) are passed over.
std::vector<Sha1_Digest> Find_Urns(QByteArrayView extension);

} // namespace qv
