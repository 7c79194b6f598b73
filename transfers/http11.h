#pragma once
// HTTP message heads as servents exchange them for file transfers: requests
// (GET and HEAD, HTTP/1.0, HTTP/1.1, or a request line with no version at all
// from the oldest servents) and replies (also the "HTTP 200 OK" status line of
// those servents). The parsers read a buffer that holds a message from its
// first byte and may stop anywhere: they answer Need_More until the head's
// blank line has arrived, Complete with the head's length, or Malformed with a
// reason. Every limit is a named constant, and no parser reads past the
// buffer it is given.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <utility>

namespace qv::http {

constexpr qsizetype Max_Line = 8 * 1024;  // one line of a head, its line end excluded
constexpr int Max_Header_Lines = 100;     // header lines after the start line
constexpr qsizetype Max_Head = 32 * 1024; // a whole head, blank line included

enum class Version {
    None, // a request line without a version, or the status line "HTTP 200 OK"
    Http_1_0,
    Http_1_1, // also any later HTTP/1.x
};

struct Parse_Result {
    enum Status { Need_More, Complete, Malformed };
    Status status = Need_More;
    qsizetype consumed = 0; // Complete: the head's bytes, its blank line included
    QByteArray reason;      // Malformed: why, in words for a log or a 400 reply

    bool operator==(Status s) const { return status == s; }
};

// The header fields of a head in the order they first came. Names compare
// without regard to case; a field sent on several lines holds their values
// joined by ", ", as one comma-separated list.
class Header_Fields {
public:
    void Add(QByteArrayView name, QByteArrayView value);
    // Appends the text of a continuation line to the field, after one blank.
    void Continue(QByteArrayView name, QByteArrayView more);
    // The value of a field, empty when it is absent.
    QByteArray Value(QByteArrayView name) const;
    bool Has(QByteArrayView name) const;
    // True when the field's comma-separated list holds token (any case), as
    // "Connection: keep-alive, Upgrade" holds "upgrade".
    bool Has_Token(QByteArrayView name, QByteArrayView token) const;
    qsizetype Count() const { return fields_.size(); }
    const QList<std::pair<QByteArray, QByteArray>>& Fields() const { return fields_; }

private:
    qsizetype Index_Of(QByteArrayView name) const;
    QList<std::pair<QByteArray, QByteArray>> fields_;
};

enum class Method { Get, Head, Other };

struct Request {
    QByteArray method; // as sent; Kind() says whether it is one we serve
    QByteArray target; // as sent, escapes and all
    Version version = Version::None;
    Header_Fields headers;

    Method Kind() const;
};

struct Reply {
    Version version = Version::None;
    int status = 0;
    QByteArray reason;
    Header_Fields headers;
};

// Finds the end of a head in a buffer that grows between calls, resuming
// where the last call stopped, so a head that arrives a byte at a time costs
// time in proportion to its length. Empty lines before the start line are
// passed over (a client may send one after the previous message).
class Head_Scanner {
public:
    // Complete gives the head's end; the head then starts at Start().
    Parse_Result Scan(QByteArrayView buffer);
    qsizetype Start() const { return start_; }
    void Reset() { *this = Head_Scanner(); }

private:
    qsizetype start_ = 0;      // the start line's first byte
    qsizetype line_start_ = 0; // the first byte of the line being scanned
    qsizetype scanned_ = 0;    // bytes already looked at
    qsizetype end_ = 0;        // the end of the head once found
    bool in_head_ = false;     // the start line has begun
};

// Parsers of one message each; Parse may be called again with the same
// buffer grown by what arrived since, and Reset readies them for the next
// message on the connection.
class Request_Parser {
public:
    Parse_Result Parse(QByteArrayView buffer, Request& out);
    void Reset() { scanner_.Reset(); }

private:
    Head_Scanner scanner_;
};

class Reply_Parser {
public:
    Parse_Result Parse(QByteArrayView buffer, Reply& out);
    void Reset() { scanner_.Reset(); }

private:
    Head_Scanner scanner_;
};

// One-call forms for a buffer seen once.
Parse_Result Parse_Request(QByteArrayView buffer, Request& out);
Parse_Result Parse_Reply(QByteArrayView buffer, Reply& out);

// Whether the connection stays open after this exchange. HTTP/1.1 keeps it
// unless "Connection: close"; HTTP/1.0 only with "Connection: keep-alive"; a
// message without a version never does. A reply must also say where its body
// ends (Content-Length), unless it has none: a reply to HEAD, 1xx, 204, 304.
// A request with a body is never kept (the body is not read).
bool Keeps_Alive(const Request& request);
bool Keeps_Alive(const Reply& reply, bool to_head_request = false);

} // namespace qv::http
