#pragma once
// The 0.6 connection handshake as bytes: a start line ("GNUTELLA CONNECT/0.6"
// or "GNUTELLA/0.6 200 OK"), header lines, then an empty line. The reader
// takes whatever has arrived so far and says whether a whole block is there;
// the builders write our own blocks with CR LF line ends.
#include "protocol/ipv4_host.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace qv {

// Limits on what a peer may send before its block is refused.
constexpr int Handshake_Max_Line = 1024;
constexpr int Handshake_Max_Headers = 64;
constexpr int Handshake_Max_Block = 8192;

struct Handshake_Header {
    QByteArray Name; // as the peer spelled it the first time
    QByteArray Value;
};

struct Handshake_Block {
    QByteArray Start_Line;
    QList<Handshake_Header> Headers;

    // Value of a header, its name compared without regard to case; empty when absent.
    QByteArray Value(QByteArrayView name) const;
    bool Has(QByteArrayView name) const;
};

enum class Handshake_Outcome { Need_More, Complete, Malformed };

struct Handshake_Reading {
    Handshake_Outcome Outcome = Handshake_Outcome::Need_More;
    qsizetype Consumed = 0; // bytes of the block, its empty line included (Complete only)
    QString Reason;         // why it was refused (Malformed only)
    Handshake_Block Block;
};

// Reads one block from the front of bytes. Lines end with CR LF or a bare LF;
// a line starting with a blank continues the header before it; a repeated
// header is joined to the first with ", ". Bytes after the block are not read.
Handshake_Reading Read_Handshake(QByteArrayView bytes);

struct Handshake_Status {
    QByteArray Protocol; // "GNUTELLA/0.6"
    int Code = 0;
    QByteArray Text; // "OK", "Compressed connection preferred"
};

// "GNUTELLA/0.6 503 Full" -> protocol, code, text. The code must be three digits.
std::optional<Handshake_Status> Parse_Status_Line(QByteArrayView line);

// "GNUTELLA CONNECT/0.6" -> "0.6".
std::optional<QByteArray> Connect_Version(QByteArrayView line);

// Our own block: the start line, "Name: value" lines, an empty line. A CR or
// LF inside a value becomes a blank, so no value can end the block early.
QByteArray Build_Handshake(QByteArrayView start_line, const QList<Handshake_Header>& headers);

struct Try_Host_List {
    QList<Ipv4_Host> Hosts;
    int Refused = 0; // entries that were not "a.b.c.d:port"
};

// X-Try-Ultrapeers / X-Try: "1.2.3.4:6346,5.6.7.8:6347 2003-01-02T03:04Z". An
// entry may carry a timestamp after a blank; anything else is counted refused.
Try_Host_List Parse_Host_List(QByteArrayView value);

} // namespace qv
