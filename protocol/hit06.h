#pragma once
// A query hit (0x81) read and written the 0.6 way: the header (count, port,
// address, speed), the results, each with its extension area between the
// name's NUL and a second NUL, then the trailer between the last result and
// the 16-byte servent ID: a vendor code, the open data (flag bytes) and a
// private area that usually holds a GGEP block.
#include "protocol/extension_area.h"
#include "protocol/ipv4_host.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace qv {

constexpr int Hit_Header_Bytes = 11;
constexpr int Servent_Id_Bytes = 16;
// Open data of two bytes: the first says which flags the second holds (and
// holds the push flag itself); the second says whether the push flag is known.
enum : uint8_t {
    Hit_Flag_Push = 0x01,
    Hit_Flag_Busy = 0x04,
    Hit_Flag_Have_Uploaded = 0x08,
    Hit_Flag_Speed_Measured = 0x10,
    Hit_Flag_Ggep = 0x20,
};

struct Hit06_Result {
    uint32_t Index = 0;
    uint32_t Size = 0;
    QByteArray Name;
    Extension_Area Extensions;
};

struct Hit_Trailer {
    QByteArray Vendor; // four letters, "GTKG"
    QByteArray Open_Data;
    // Each flag is set only when the open data says it is meaningful.
    std::optional<bool> Push, Busy, Have_Uploaded, Speed_Measured, Ggep_In_Private;
    QByteArray Private_Area;
    QList<Ggep_Extension> Private_Ggep; // when the private area is a GGEP block
};

struct Query_Hit06 {
    int Count = 0;
    Ipv4_Host Host;
    uint32_t Speed = 0;
    QList<Hit06_Result> Results;
    std::optional<Hit_Trailer> Trailer; // none in a 0.4 hit
    QByteArray Servent_Id;
};

struct Hit_Reading {
    bool Ok = false;
    QString Reason;
    Query_Hit06 Hit;
};

// Reads a hit payload. A result that runs into the servent ID, or a trailer
// of 1 to 3 bytes or with open data beyond it, makes the hit malformed.
Hit_Reading Read_Hit06(QByteArrayView payload);

// What a trailer tells a downloader before it dials: the servent cannot take
// connections (it is asked by push at once), or all its upload slots were
// taken when it answered. A flag counts only where the open data's enable
// bits say it is meaningful; the oldest trailers (one byte of open data, no
// enable byte) and hits without a trailer tell nothing.
struct Source_Flags {
    bool Firewalled = false;
    bool Busy = false;
};
Source_Flags Source_Flags_Of(const std::optional<Hit_Trailer>& trailer);

struct Our_Result {
    uint32_t Index = 0;
    uint32_t Size = 0;
    QByteArray Name;     // UTF-8, no NUL
    QByteArray Sha1_Urn; // "urn:sha1:..." or empty
};

struct Our_Hit_Flags {
    bool Push = false; // we cannot take incoming connections
    bool Busy = false;
    bool Have_Uploaded = false;
    bool Speed_Measured = false;
};

constexpr QByteArrayView Our_Vendor_Code = "QRVN";

struct Built_Hit {
    QByteArray Payload;
    int Results_Used = 0; // results beyond max_results, or beyond max_payload bytes, are left out
};

// Our hit: header, results (a urn in the extension area when given), trailer
// "QRVN" with two bytes of open data, the servent ID (16 bytes) last.
Built_Hit Build_Hit06(const Ipv4_Host& host, uint32_t speed, const QList<Our_Result>& results,
                      const Our_Hit_Flags& flags, QByteArrayView servent_id, qsizetype max_payload = 65536,
                      int max_results = 255);

} // namespace qv
