#pragma once
// A whole message of the 0.6 network: the 23-byte header (message ID,
// function, TTL, hops, little-endian payload length) and the payload.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace qv {

// The 0.6 functions beyond the 0.4 five.
enum : uint8_t {
    Fn_Bye = 0x02,
    Fn_Route_Table = 0x30,
    Fn_Vendor = 0x31,
    Fn_Vendor_Standard = 0x32,
};

// Sixteen random bytes marked as a modern servent's: byte 8 is 0xFF and byte 15 is 0.
QByteArray New_Message_Guid();

// Header and payload; a new message ID unless guid (16 bytes) is given. Hops are 0.
QByteArray Wire_Message(uint8_t function, uint8_t ttl, QByteArrayView payload, QByteArrayView guid = {});

} // namespace qv
