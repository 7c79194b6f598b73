#pragma once
// An IPv4 address and port as host lists carry them: in handshake headers
// ("1.2.3.4:6346") and in packed six-byte entries.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

namespace qv {

struct Ipv4_Host {
    // First octet in the top byte: 1.2.3.4 is 0x01020304.
    uint32_t Ip = 0;
    uint16_t Port = 0;

    QString Text() const
    {
        return QStringLiteral("%1.%2.%3.%4:%5")
            .arg(Ip >> 24)
            .arg((Ip >> 16) & 0xFF)
            .arg((Ip >> 8) & 0xFF)
            .arg(Ip & 0xFF)
            .arg(Port);
    }
    // A host one may connect to: a port, and an address that is neither
    // "this network" (0.x.x.x), multicast, reserved nor the broadcast address.
    bool Dialable() const { return Port != 0 && (Ip >> 24) != 0 && (Ip >> 24) < 224; }
    friend bool operator==(const Ipv4_Host&, const Ipv4_Host&) = default;
};

// "a.b.c.d" with four decimal parts of at most three digits each, 0 to 255.
std::optional<uint32_t> Parse_Dotted_Ipv4(QByteArrayView text);

// "a.b.c.d:port" with a port from 1 to 65535; blanks around it are not allowed.
std::optional<Ipv4_Host> Parse_Host_Port(QByteArrayView text);

} // namespace qv
