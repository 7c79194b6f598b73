#pragma once
// Descriptor layouts of the Gnutella 0.4 network and the small conversion
// helpers the processor and the originating code share. Offsets count from the
// first byte of the descriptor's header.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qv {

constexpr int Header_Size = 23;
constexpr int ID_Length = 16;

// Header fields: message ID (16 bytes), Function, TTL, hops, payload length (4 bytes).
constexpr int Function_At = 16;
constexpr int TTL_At = 17;
constexpr int Hops_At = 18;
constexpr int Length_At = 19;

// Payload fields, counted from the header's first byte.
constexpr int Pong_Port_At = 23;       // 2 bytes
constexpr int Pong_Address_At = 25;    // 4 octets
constexpr int Pong_Files_At = 29;      // 4 bytes
constexpr int Pong_KB_At = 33;         // 4 bytes
constexpr int Push_Servent_ID_At = 23; // 16 bytes
constexpr int Push_Index_At = 39;      // 4 bytes
constexpr int Push_Address_At = 43;    // 4 octets
constexpr int Push_Port_At = 47;       // 2 bytes
constexpr int Query_Speed_At = 23;     // 2 bytes, then the search text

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
// The longest payload framed: a length field beyond it (or a negative one)
// cannot be waited for, and ends its connection.
constexpr qint64 Frame_Limit = 500000;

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
inline void write_u16_le(char* p, uint32_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
}
inline void write_u32_le(char* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = char((v >> (8 * k)) & 0xFF);
}
// The same into a byte array that already holds the field's bytes.
inline void write_u16_le(QByteArray& b, int offset, uint32_t v)
{
    write_u16_le(b.data() + offset, v);
}
inline void write_u32_le(QByteArray& b, int offset, uint32_t v)
{
    write_u32_le(b.data() + offset, v);
}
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
// The forwarded copy of a descriptor: TTL cut to max_ttl when above it, else
// one less; hops one more (at most 255). Built on the stack when it is small,
// since every relayed descriptor makes one.
class Forward_Copy {
public:
    // Inline: every relayed descriptor makes one, most of them a bare header.
    Forward_Copy(const char* d, int size, int max_ttl)
    {
        // A bare header (a ping) is copied at a size known here, in one move
        // instead of a copy loop; the TTL and hops are read from the source,
        // not back from the copy just written.
        if (size == Header_Size) {
            std::memcpy(small_, d, Header_Size);
            data_ = small_;
        } else {
            Copy_Other(d, size);
        }
        size_ = size;
        const int ttl = static_cast<unsigned char>(d[TTL_At]);
        const int hops = static_cast<unsigned char>(d[Hops_At]);
        const int cut = std::clamp(max_ttl, 0, 255);
        data_[TTL_At] = char(ttl > cut ? cut : ttl - 1);
        data_[Hops_At] = char(std::min(hops + 1, 255));
    }
    Forward_Copy(const Forward_Copy&) = delete;
    Forward_Copy& operator=(const Forward_Copy&) = delete;
    const char* data() const { return data_; }
    int size() const { return size_; }

private:
    void Copy_Other(const char* d, int size);
    char small_[512];
    QByteArray large_;
    char* data_ = nullptr;
    int size_ = 0;
};

// The four octets of a dotted address for a pong, worked out again only when
// the address text changes: every ping answered writes them.
class Address_Octets {
public:
    void Write(const QString& dotted, char* out4)
    {
        // Nearly always the very same string as last time: no text compared.
        if (!known_ || dotted.constData() != text_.constData() || dotted.size() != text_.size())
            Learn(dotted);
        std::memcpy(out4, octets_, 4);
    }

private:
    void Learn(const QString& dotted);
    QString text_;
    char octets_[4] = {0, 0, 0, 0};
    bool known_ = false;
};

} // namespace qv
