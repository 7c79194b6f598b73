#pragma once
// What a new incoming connection is, told by the first word of its first
// line: a peer's connect line, a 0.6 hello, an upload request ("GET ", or "HEAD " from an
// HTTP/1.1 client) or the answer to
// one of our pushes ("GIV "). Words further on (a file name, a header value)
// never count.
#include <QByteArrayView>

namespace qv {

enum class Incoming_Kind {
    Undecided,      // too few bytes yet
    Peer,           // the configured connect line
    Hello06,        // "GNUTELLA CONNECT/0.6": a 0.6 servent's hello
    Upload_Request, // "GET " or "HEAD " in any letter case
    Push_Answer,    // "GIV " in any letter case
    Unknown,        // none of these
};

// head: the bytes received so far; connect_line: our connect line as it goes
// on the wire. Undecided while the bytes may still become more than one kind.
Incoming_Kind Classify_Incoming(QByteArrayView head, QByteArrayView connect_line);

// The first line of a 0.6 hello, up to its line end.
constexpr QByteArrayView Hello06_Line = "GNUTELLA CONNECT/0.6";

} // namespace qv
