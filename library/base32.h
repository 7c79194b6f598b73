#pragma once
// Base32 as urns write a SHA-1: the RFC 4648 alphabet (A-Z, 2-7), upper case,
// without padding, so 20 bytes are 32 characters.
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace qv {

QByteArray Base32_Encode(QByteArrayView bytes);

// The bytes a base32 text stands for. Letters may be of either case (peers
// write urns in lower case too). Refused: padding, a character outside the
// alphabet, a length no byte count encodes to (1, 3 or 6 characters past a
// multiple of 8), and unused low bits that are not zero, so that every byte
// string has exactly one accepted text.
std::optional<QByteArray> Base32_Decode(QByteArrayView text);

} // namespace qv
