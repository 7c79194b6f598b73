#pragma once
// The parts of an HTTP head that file transfers act on: the request target
// (a file by index and name, or by content), the byte range asked for and
// the one sent, the body's length, when to ask again, and the content urn.
#include "library/sha1_digest.h"
#include "transfers/http11.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace qv::http {

// %XX escapes replaced by their bytes; a '%' not followed by two hex digits
// stays as it is (the oldest servents send names unescaped).
QByteArray Percent_Decode(QByteArrayView text);

// The path of a request target, percent-decoded, without its query: UTF-8
// when it is valid UTF-8, else one byte per character. An absolute target
// ("http://host/path") gives its path.
QString Target_Path(QByteArrayView target);

// "/get/<index>/<name>": the library index and the name, percent-decoded. The
// whole rest of the target is the name, a '?' in it included, since names
// have been sent unescaped.
struct Get_Target {
    quint32 index = 0;
    QString name;
};
std::optional<Get_Target> Parse_Get_Target(QByteArrayView target);

// "/uri-res/N2R?urn:sha1:<32 base32>" (a bitprint urn too, escapes allowed):
// the SHA-1 the request asks for.
std::optional<Sha1_Digest> Parse_N2R_Target(QByteArrayView target);

// Bytes first to last of a file, both included.
struct Byte_Range {
    qint64 first = 0;
    qint64 last = -1;
    qint64 Length() const { return last - first + 1; }
    friend bool operator==(const Byte_Range&, const Byte_Range&) = default;
};

// A Range field read against a file of the given size.
struct Range_Request {
    enum Kind {
        Whole,         // no Range, or one that is ignored: the whole file, 200
        Part,          // range holds the bytes to send, 206
        Unsatisfiable, // a well-formed range that lies beyond the file, 416
    };
    Kind kind = Whole;
    Byte_Range range;
};

// Reads "bytes=first-last", "bytes=first-" and "bytes=-suffix" (the unit in
// any case). Of several ranges the first that the file satisfies is served.
// A field that does not read as a byte-range set, or names another unit, is
// ignored as if absent; a last position beyond the file is cut to its end.
Range_Request Parse_Range(QByteArrayView value, qint64 size);

// A number field that may be missing or unreadable.
struct Number_Field {
    enum State { Absent, Valid, Invalid };
    State state = Absent;
    qint64 value = 0;
};

// Content-Length: digits only; repeated fields (joined by commas) must agree.
Number_Field Content_Length(const Header_Fields& headers);

// Content-Range of a reply: "bytes first-last/total", "bytes first-last/*"
// (total unknown, -1) or "bytes */total" (the 416 form, no range). The form
// "bytes=first-last/total" of the oldest servents is read too.
struct Content_Range {
    bool unsatisfied = false; // "*/total"
    Byte_Range range;
    qint64 total = -1;
};
std::optional<Content_Range> Parse_Content_Range(QByteArrayView value);

// Retry-After: delay seconds or an HTTP date, as the seconds to wait from
// now (seconds since 1970, UTC); a date in the past waits 0.
std::optional<qint64> Parse_Retry_After(QByteArrayView value, qint64 now);

// An HTTP date in any of its three forms (IMF "Sun, 06 Nov 1994 08:49:37
// GMT", RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT", asctime "Sun Nov  6
// 08:49:37 1994") as seconds since 1970. A two-digit year is the one closest
// to now's that is not more than 50 years ahead.
std::optional<qint64> Parse_Http_Date(QByteArrayView value, qint64 now);
// The IMF form, the one to send.
QByteArray Http_Date(qint64 seconds);

// The SHA-1 of X-Gnutella-Content-URN (or X-Content-URN): the first urn of its
// comma-separated list that names one.
std::optional<Sha1_Digest> Content_Urn(const Header_Fields& headers);

} // namespace qv::http
