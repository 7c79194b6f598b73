#pragma once
// Messages a 0.6 connection carries besides the search traffic: BYE (0x02),
// sent before closing, with a code and a reason; and vendor messages (0x31,
// 0x32), which start with an 8-byte header naming the vendor, the message
// and its version, so that an unknown one can be logged and skipped.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>

namespace qv {

struct Bye_Message {
    uint16_t Code = 0;
    QByteArray Text; // up to the first NUL, CR or LF
};

// Nullopt for a payload under 2 bytes.
std::optional<Bye_Message> Read_Bye(QByteArrayView payload);

// The whole message (TTL 1, hops 0): the code, the text and a NUL.
QByteArray Build_Bye(uint16_t code, QByteArrayView text);

struct Vendor_Header {
    QByteArray Vendor; // four bytes, "GTKG"; all zero for the supported-messages list
    uint16_t Selector = 0;
    uint16_t Version = 0;
    QByteArrayView Body;
};

// Nullopt for a payload under 8 bytes.
std::optional<Vendor_Header> Read_Vendor_Header(QByteArrayView payload);

} // namespace qv
