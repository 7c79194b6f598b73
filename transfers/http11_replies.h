#pragma once
// What we answer to a file request, and the reply heads we send: a file or
// a part of it (200, 206), a range beyond the file (416), not found (404),
// busy (503 with Retry-After), a bad request (400). A reply to the oldest
// servents takes their form ("HTTP 200 OK", a part sent as 200 with
// "Content-Range: bytes=first-last/size"), which is all such a servent reads.
#include "library/sha1_digest.h"
#include "transfers/http11.h"
#include "transfers/http11_fields.h"

#include <QByteArray>
#include <optional>

namespace qv::http {

// The answer to a request for a file of the given size.
struct File_Reply_Plan {
    int status = 200; // 200, 206 or 416
    Byte_Range range; // the bytes to send (none for 416 or an empty file)
    bool body = true; // false for HEAD: the same head, no bytes after it
    bool keep_alive = false;
};

// GET reads the Range field; HEAD ignores it, as a Range applies to GET only.
File_Reply_Plan Plan_File_Reply(const Request& request, qint64 size);

struct Reply_Options {
    Version version = Version::Http_1_1; // None: the oldest servents' form
    QByteArray server = "Quorvane";
    bool keep_alive = false;
    std::optional<Sha1_Digest> urn; // X-Gnutella-Content-URN
    qint64 date = -1;               // a Date field when not negative (seconds since 1970)
    QByteArray content_type = "application/binary";
};

// The options a reply to this request takes: its form (the oldest one for a
// request without a version, or HTTP/1.0 without Host) and whether the
// connection stays open.
Reply_Options Options_For(const Request& request);

// The head of a reply to a file request (to be followed by the plan's bytes
// unless it is a HEAD or a 416).
QByteArray Build_File_Reply(const File_Reply_Plan& plan, qint64 size, const Reply_Options& options);

// A reply whose body is a line of text (404, 400, 501...); with_body false
// for HEAD, whose reply has the same head and no body.
QByteArray Build_Text_Reply(int status, QByteArrayView text, bool with_body, const Reply_Options& options);

// 503 with "Retry-After: <seconds>": no upload slot is free now.
QByteArray Build_Busy_Reply(qint64 retry_after_seconds, bool with_body, const Reply_Options& options);

// "OK", "Partial Content", ... for the status codes we send; empty otherwise.
QByteArray Reason_Phrase(int status);

} // namespace qv::http
