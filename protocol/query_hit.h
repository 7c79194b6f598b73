#pragma once
// The query hit on the wire: building the answer to a query from local search
// results, and reading the results out of a hit that arrives. Offsets count
// from the first byte of the descriptor's header.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace qv {

// The count of results goes into one byte.
constexpr int Query_Hit_Max_Results = 255;
// Fixed fields (count, port, address, speed) and the servent ID at the end.
constexpr int Query_Hit_Fixed_Length = 11;
constexpr int Servent_ID_Length = 16;
constexpr int Query_Hit_Count_At = 23;   // 1 byte
constexpr int Query_Hit_Port_At = 24;    // 2 bytes
constexpr int Query_Hit_Address_At = 26; // 4 octets
constexpr int Query_Hit_Speed_At = 30;   // 4 bytes
constexpr int Query_Hit_Results_At = 34;

// What a query hit says about the servent that sends it.
struct Hit_Responder {
    QByteArray message_id; // the 16 bytes of the query answered
    int ttl = 0;
    int port = 0;
    QString address; // dotted
    double speed = 0;
    QString servent_id; // 32 hexadecimal digits
    // The trailer's flags of a 0.6 hit: we cannot take connections, all our
    // upload slots are taken.
    bool firewalled = false;
    bool busy = false;
};

// The query hit for result records "index;size;name" (the name may hold ";"),
// in their order. At most 255 results are written, and no more than keep the
// payload within what a peer accepts for a hit; *written tells how many.
QByteArray Build_Query_Hit(const Hit_Responder& from, const QStringList& records, int* written = nullptr);

struct Hit_Result {
    uint32_t index = 0;
    uint32_t size = 0;
    QString name;
    QByteArray sha1; // the 32 base32 characters of its urn:sha1 (0.6 hits), empty when none
};

struct Query_Hit_Read {
    int count = 0; // the count byte, whatever the result set holds
    int port = 0;
    QString address;
    uint32_t speed = 0;
    QString servent_id; // from the last 16 bytes of the payload
    // The complete results that lie inside the result set, read in order and
    // at most count of them; reading stops at the first result that would run
    // into the servent ID.
    QList<Hit_Result> results;
    // The trailer's word on how its servent is asked (0.6 hits only): it
    // cannot take connections, its upload slots were all taken.
    bool firewalled = false;
    bool busy = false;
};

// Reads a whole query hit descriptor of size bytes. False when its payload is
// too short to hold the fixed fields and the servent ID.
bool Read_Query_Hit(const char* d, int size, Query_Hit_Read& out);

// The same on a 0.6 link: our hits with a trailer ("QRVN", open data) before
// the servent ID. An answer is cut into as many hits as it needs, each of at
// most Hit06_Max_Results results and Hit06_Max_Payload bytes of payload: a
// peer drops a hit larger than 64 KiB, and the link that carried it.
// urn_of gives a result's "urn:sha1:..." by its index, empty while the file
// is not hashed; *written tells how many results the hits hold in all.
constexpr int Hit06_Max_Results = 64;
constexpr int Hit06_Max_Payload = 8 * 1024;
QList<QByteArray> Build_Query_Hits06(const Hit_Responder& from, const QStringList& records,
                                     const std::function<QByteArray(uint32_t index)>& urn_of, int* written = nullptr);
// A hit read with each result's extension area and the trailer, false when it is malformed.
bool Read_Query_Hit06(const char* d, int size, Query_Hit_Read& out);

} // namespace qv
