#include "protocol/ipv4_host.h"

namespace qv {

namespace {

// A run of 1 to max_digits decimal digits, the whole text; nullopt otherwise.
std::optional<uint32_t> Whole_Decimal(QByteArrayView text, int max_digits)
{
    if (text.isEmpty() || text.size() > max_digits)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + uint32_t(c - '0');
    }
    return v;
}

} // namespace

std::optional<uint32_t> Parse_Dotted_Ipv4(QByteArrayView text)
{
    uint32_t ip = 0;
    int parts = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '.')
            continue;
        const auto part = Whole_Decimal(text.sliced(start, i - start), 3);
        if (!part || *part > 255 || ++parts > 4)
            return std::nullopt;
        ip = (ip << 8) | *part;
        start = i + 1;
    }
    if (parts != 4)
        return std::nullopt;
    return ip;
}

std::optional<Ipv4_Host> Parse_Host_Port(QByteArrayView text)
{
    const qsizetype colon = text.lastIndexOf(':');
    if (colon < 0)
        return std::nullopt;
    const auto ip = Parse_Dotted_Ipv4(text.first(colon));
    const auto port = Whole_Decimal(text.sliced(colon + 1), 5);
    if (!ip || !port || *port == 0 || *port > 65535)
        return std::nullopt;
    return Ipv4_Host{*ip, uint16_t(*port)};
}

} // namespace qv
