#include "transfers/http11_replies.h"

#include "library/urn.h"

namespace qv::http {

namespace {

QByteArray Status_Line(int status, const Reply_Options& o)
{
    const char* version = o.version == Version::None       ? "HTTP"
                          : o.version == Version::Http_1_0 ? "HTTP/1.0"
                                                           : "HTTP/1.1";
    return version + (' ' + QByteArray::number(status)) + ' ' + Reason_Phrase(status) + "\r\n";
}

// The lines every reply shares, after its status line.
QByteArray Common_Fields(const Reply_Options& o)
{
    QByteArray head = "Server: " + o.server + "\r\n";
    if (o.date >= 0)
        head += "Date: " + Http_Date(o.date) + "\r\n";
    if (o.version == Version::Http_1_1 && !o.keep_alive)
        head += "Connection: close\r\n";
    else if (o.version == Version::Http_1_0 && o.keep_alive)
        head += "Connection: keep-alive\r\n";
    return head;
}

QByteArray Range_Text(const Byte_Range& r, qint64 size)
{
    return QByteArray::number(r.first) + '-' + QByteArray::number(r.last) + '/' + QByteArray::number(size);
}

// The oldest servents' file reply: always "200 OK"; a part is announced by
// its range alone, a whole file by its length alone.
QByteArray Oldest_File_Reply(const File_Reply_Plan& plan, qint64 size, Reply_Options o)
{
    if (plan.status == 416)
        return Status_Line(416, o) + Common_Fields(o) + "Content-Range: bytes */" + QByteArray::number(size) +
               "\r\n\r\n";
    QByteArray head = Status_Line(200, o) + Common_Fields(o) + "Content-type:" + o.content_type + "\r\n";
    if (plan.status == 206 && plan.range.first > 0)
        head += "Content-Range: bytes=" + Range_Text(plan.range, size) + "\r\n";
    else
        head += "Content-Length:" + QByteArray::number(size) + "\r\n";
    return head + "\r\n";
}

} // namespace

QByteArray Reason_Phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return {};
    }
}

File_Reply_Plan Plan_File_Reply(const Request& request, qint64 size)
{
    File_Reply_Plan plan;
    plan.body = request.Kind() != Method::Head;
    plan.keep_alive = Keeps_Alive(request);
    plan.range = {0, size - 1};
    if (request.Kind() != Method::Get || !request.headers.Has("Range"))
        return plan;
    const Range_Request asked = Parse_Range(request.headers.Value("Range"), size);
    switch (asked.kind) {
    case Range_Request::Whole: break;
    case Range_Request::Part:
        plan.status = 206;
        plan.range = asked.range;
        break;
    case Range_Request::Unsatisfiable:
        plan.status = 416;
        plan.range = {};
        break;
    }
    return plan;
}

Reply_Options Options_For(const Request& request)
{
    Reply_Options o;
    // The oldest servents ask "GET /get/... HTTP/1.0" with a Range and no
    // Host, and take only a reply that says "200 OK"; every HTTP/1.0 client
    // of today sends Host.
    const bool oldest =
        request.version == Version::None || (request.version == Version::Http_1_0 && !request.headers.Has("Host"));
    o.version = oldest ? Version::None : Version::Http_1_1;
    o.keep_alive = Keeps_Alive(request);
    return o;
}

QByteArray Build_File_Reply(const File_Reply_Plan& plan, qint64 size, const Reply_Options& options)
{
    if (options.version == Version::None)
        return Oldest_File_Reply(plan, size, options);
    QByteArray head = Status_Line(plan.status, options) + Common_Fields(options);
    if (plan.status == 416) {
        head += "Content-Range: bytes */" + QByteArray::number(size) + "\r\nContent-Length: 0\r\n";
    } else {
        head += "Content-Type: " + options.content_type + "\r\n";
        head += "Content-Length: " + QByteArray::number(plan.range.Length()) + "\r\n";
        if (plan.status == 206)
            head += "Content-Range: bytes " + Range_Text(plan.range, size) + "\r\n";
        head += "Accept-Ranges: bytes\r\n";
    }
    if (options.urn)
        head += "X-Gnutella-Content-URN: " + Sha1_Urn(*options.urn) + "\r\n";
    return head + "\r\n";
}

QByteArray Build_Text_Reply(int status, QByteArrayView text, bool with_body, const Reply_Options& options)
{
    const QByteArray body = text.toByteArray() + "\r\n";
    QByteArray head = Status_Line(status, options) + Common_Fields(options);
    head += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return with_body ? head + body : head;
}

QByteArray Build_Busy_Reply(qint64 retry_after_seconds, bool with_body, const Reply_Options& options)
{
    const QByteArray body = "All upload slots are in use\r\n";
    QByteArray head = Status_Line(503, options) + Common_Fields(options);
    head += "Retry-After: " + QByteArray::number(retry_after_seconds) + "\r\n";
    head += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return with_body ? head + body : head;
}

} // namespace qv::http
