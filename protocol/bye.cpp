#include "protocol/bye.h"

#include "protocol/descriptor.h"
#include "protocol/wire_message.h"

namespace qv {

std::optional<Bye_Message> Read_Bye(QByteArrayView payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    Bye_Message bye;
    bye.Code = read_u16_le(p);
    QByteArrayView text = payload.sliced(2);
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text[k] == '\0' || text[k] == '\r' || text[k] == '\n') {
            text = text.first(k);
            break;
        }
    }
    bye.Text = text.toByteArray();
    return bye;
}

QByteArray Build_Bye(uint16_t code, QByteArrayView text)
{
    QByteArray payload(2, '\0');
    write_u16_le(payload, 0, code);
    for (char c : text)
        if (c != '\0' && c != '\r' && c != '\n')
            payload += c;
    payload += '\0';
    return Wire_Message(Fn_Bye, 1, payload);
}

std::optional<Vendor_Header> Read_Vendor_Header(QByteArrayView payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    Vendor_Header h;
    h.Vendor = payload.first(4).toByteArray();
    h.Selector = read_u16_le(p + 4);
    h.Version = read_u16_le(p + 6);
    h.Body = payload.sliced(8);
    return h;
}

} // namespace qv
