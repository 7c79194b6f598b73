#pragma once
// Descriptor layouts of the Gnutella 0.4 network and the small conversion
// helpers the processor and the originating code share. Offsets count from the
// first byte of the descriptor's header.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qv {

constexpr int Header_Size = 23;

// Descriptor kinds (the Function byte).
enum : uint8_t {
    Fn_Ping = 0x00,
    Fn_Pong = 0x01,
    Fn_Push = 0x40,
    Fn_Query = 0x80,
    Fn_Query_Hit = 0x81,
};

constexpr int Pong_Length = 14;
constexpr int Push_Length = 26;
constexpr int Query_Max_Length = 257;
constexpr int Query_Hit_Max_Length = 67075;
// A negative payload length is read as this, so every length check fails.
constexpr int Negative_Length = 68000;

// The kind name shown in status texts: "Init Query", "Init Response", "Push",
// "Search Query", "Search Response"; empty for any other value.
QString Kind_Name(uint8_t function);

// Little-endian fields.
inline uint16_t read_u16_le(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t read_u32_le(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t read_i32_le(const unsigned char* p)
{
    return int32_t(read_u32_le(p));
}
void write_u16_le(QByteArray& b, int offset, uint32_t v);
void write_u32_le(QByteArray& b, int offset, uint32_t v);
// A whole number for a 32-bit wire field: fractions rounded, halves to even,
// then cut to 32 bits.
uint32_t To_Wire_U32(double v);

// Helpers of the general module.
QString Byte_To_Hex(uint8_t b);
QString Number_To_IP(double n);              // b0 + 256 b1 + ... -> "b0.b1.b2.b3"
QString Bytes_To_IP(const unsigned char* p); // four octets in wire order
int IP_Octet(const QString& dotted, int n);  // n from 1 to 4; 0 when missing
// Writes a dotted IPv4 text as four octets, first part first, at offset. A
// text that is not four whole numbers from 0 to 255 is written as 0.0.0.0, so
// no out-of-range part wraps round into a wrong but plausible address.
void Write_IPv4(QByteArray& b, int offset, const QString& dotted);
QString Zero_Pad(int width, int length);
QString New_Message_ID();
// Identifier text (32 hex digits, byte 0 first) from 16 wire bytes, and back.
QString ID_To_Text(const unsigned char* p16);
// 16 bytes from an identifier text; digits that are not hexadecimal, or a text
// shorter than 32 digits, give 0 for the missing bytes.
QByteArray Text_To_ID(const QString& text);

struct Descriptor_Header {
    QString ID_Text;
    uint8_t Function = 0;
    uint8_t TTL = 0;
    uint8_t Hops = 0;
    uint8_t Payload_Length[4] = {0, 0, 0, 0};

    void Set_Length(uint32_t n);
    QByteArray Bytes() const; // the 23 wire bytes
};

// Fills a header: a new message ID, Function 0, TTL my_ttl (cut to a byte),
// hops 0, length 0.
void New_Header(Descriptor_Header& h, int my_ttl);

// The forwarding rule: only a descriptor with TTL above 1 and hops at most 20
// is forwarded or routed back.
inline bool Passes_Forwarding_Rule(int ttl, int hops)
{
    return ttl > 1 && hops <= 20;
}
// The forwarded copy: TTL cut to max_ttl when above it, else one less; hops + 1.
QByteArray Forwarded_Copy(const char* descriptor, int size, int max_ttl);

} // namespace qv
