#include "transfers/http11.h"

#include "core/ascii_text.h"
#include "transfers/http11_fields.h"

namespace qv::http {

namespace {

Parse_Result Malformed(const char* reason)
{
    return {Parse_Result::Malformed, 0, QByteArray(reason)};
}

enum class Version_Text { Not_A_Version, Unsupported, V1_0, V1_1 };

// "HTTP/1.0", "HTTP/1.1" and later 1.x; other majors are refused.
Version_Text Read_Version(QByteArrayView text)
{
    if (!Starts_Ignoring_Case(text, "HTTP/"))
        return Version_Text::Not_A_Version;
    const QByteArrayView number = text.sliced(5);
    if (number.size() != 3 || !Is_Digit(number[0]) || number[1] != '.' || !Is_Digit(number[2]))
        return Version_Text::Unsupported;
    if (number[0] != '1')
        return Version_Text::Unsupported;
    return number[2] == '0' ? Version_Text::V1_0 : Version_Text::V1_1;
}

Version To_Version(Version_Text v)
{
    return v == Version_Text::V1_0 ? Version::Http_1_0 : Version::Http_1_1;
}

// A line of a head may hold any byte but NUL, a bare CR and the other
// control characters (a tab is allowed).
bool Clean_Line(QByteArrayView line)
{
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F)
            return false;
    }
    return true;
}

// Splits head (start line to blank line) into its lines, line ends removed.
// False when a line holds a forbidden character.
bool Split_Lines(QByteArrayView head, QList<QByteArrayView>& lines)
{
    qsizetype start = 0;
    while (start < head.size()) {
        qsizetype end = head.sliced(start).indexOf('\n');
        end = end < 0 ? head.size() : start + end;
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!Clean_Line(line))
            return false;
        if (line.isEmpty())
            break; // the blank line that ends the head
        lines.append(line);
        start = end + 1;
    }
    return true;
}

Parse_Result Read_Header_Lines(const QList<QByteArrayView>& lines, Header_Fields& out)
{
    if (lines.size() - 1 > Max_Header_Lines)
        return Malformed("more than 100 header lines");
    out = Header_Fields();
    QByteArray last_name;
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QByteArrayView line = lines[k];
        if (Is_Blank(line.front())) {
            // An old-style continuation: one blank stands for the line end.
            if (last_name.isEmpty())
                return Malformed("a continuation line before any header");
            out.Continue(last_name, Trim_Blanks(line));
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return Malformed("a header line without a colon");
        const QByteArrayView name = line.first(colon);
        if (!Is_Token(name))
            return Malformed("a header name that is empty or holds a blank or a separator");
        out.Add(name, Trim_Blanks(line.sliced(colon + 1)));
        last_name = name.toByteArray();
    }
    return {Parse_Result::Complete, 0, {}};
}

// Scans for the head's end, splits it into lines; Complete leaves lines set.
Parse_Result Head_Lines(Head_Scanner& scanner, QByteArrayView buffer, QList<QByteArrayView>& lines)
{
    const Parse_Result scan = scanner.Scan(buffer);
    if (scan.status != Parse_Result::Complete)
        return scan;
    const QByteArrayView head = buffer.sliced(scanner.Start(), scan.consumed - scanner.Start());
    if (!Split_Lines(head, lines))
        return Malformed("a control character or a bare CR in the head");
    return scan;
}

} // namespace

void Header_Fields::Add(QByteArrayView name, QByteArrayView value)
{
    const qsizetype at = Index_Of(name);
    if (at < 0) {
        fields_.append({name.toByteArray(), value.toByteArray()});
        return;
    }
    QByteArray& joined = fields_[at].second;
    if (value.isEmpty())
        return;
    if (!joined.isEmpty())
        joined += ", ";
    joined += value;
}

void Header_Fields::Continue(QByteArrayView name, QByteArrayView more)
{
    const qsizetype at = Index_Of(name);
    if (at < 0 || more.isEmpty())
        return;
    QByteArray& value = fields_[at].second;
    if (!value.isEmpty())
        value += ' ';
    value += more;
}

qsizetype Header_Fields::Index_Of(QByteArrayView name) const
{
    for (qsizetype i = 0; i < fields_.size(); ++i)
        if (Same_Ignoring_Case(fields_[i].first, name))
            return i;
    return -1;
}

QByteArray Header_Fields::Value(QByteArrayView name) const
{
    const qsizetype at = Index_Of(name);
    return at < 0 ? QByteArray() : fields_[at].second;
}

bool Header_Fields::Has(QByteArrayView name) const
{
    return Index_Of(name) >= 0;
}

bool Header_Fields::Has_Token(QByteArrayView name, QByteArrayView token) const
{
    const QByteArray value = Value(name);
    for (const QByteArrayView item : Split_List(value, ','))
        if (Same_Ignoring_Case(item, token))
            return true;
    return false;
}

Method Request::Kind() const
{
    // Methods are case-sensitive: "get" is not GET.
    if (method == "GET")
        return Method::Get;
    if (method == "HEAD")
        return Method::Head;
    return Method::Other;
}

Parse_Result Head_Scanner::Scan(QByteArrayView buffer)
{
    if (buffer.size() < scanned_)
        Reset(); // not the buffer scanned so far: start again
    if (end_ > 0)
        return {Parse_Result::Complete, end_, {}};
    for (qsizetype i = scanned_; i < buffer.size(); ++i) {
        if (i >= Max_Head)
            return Malformed("a head longer than 32768 bytes");
        if (buffer[i] != '\n') {
            // The longest line, with a CR before its LF.
            if (i - line_start_ > Max_Line)
                return Malformed("a line longer than 8192 bytes");
            continue;
        }
        qsizetype length = i - line_start_;
        if (length > 0 && buffer[i - 1] == '\r')
            --length;
        if (length > Max_Line)
            return Malformed("a line longer than 8192 bytes");
        line_start_ = i + 1;
        if (length > 0) {
            in_head_ = true;
        } else if (!in_head_) {
            start_ = i + 1;
        } else {
            scanned_ = end_ = i + 1;
            return {Parse_Result::Complete, end_, {}};
        }
    }
    scanned_ = buffer.size();
    // A head that has not ended by now cannot end within the limit.
    if (scanned_ >= Max_Head)
        return Malformed("a head longer than 32768 bytes");
    return {Parse_Result::Need_More, 0, {}};
}

Parse_Result Request_Parser::Parse(QByteArrayView buffer, Request& out)
{
    QList<QByteArrayView> lines;
    Parse_Result r = Head_Lines(scanner_, buffer, lines);
    if (r.status != Parse_Result::Complete)
        return r;
    const QByteArrayView line = lines.front();
    const qsizetype blank = line.indexOf(' ');
    if (blank <= 0)
        return Malformed("a request line without a method and a target");
    if (!Is_Token(line.first(blank)))
        return Malformed("a method that is not a token");
    QByteArrayView rest = Trim_Blanks(line.sliced(blank + 1));
    Version version = Version::None;
    const qsizetype last_blank = rest.lastIndexOf(' ');
    const Version_Text v = Read_Version(last_blank < 0 ? rest : rest.sliced(last_blank + 1));
    if (v == Version_Text::Unsupported)
        return Malformed("an HTTP version other than 1.x");
    if (v != Version_Text::Not_A_Version) {
        version = To_Version(v);
        rest = last_blank < 0 ? QByteArrayView() : Trim_Blanks(rest.first(last_blank));
    }
    if (rest.isEmpty())
        return Malformed("a request line without a target");
    Request request;
    request.method = line.first(blank).toByteArray();
    request.target = rest.toByteArray();
    request.version = version;
    const Parse_Result h = Read_Header_Lines(lines, request.headers);
    if (h.status != Parse_Result::Complete)
        return h;
    out = std::move(request);
    return r;
}

Parse_Result Reply_Parser::Parse(QByteArrayView buffer, Reply& out)
{
    QList<QByteArrayView> lines;
    Parse_Result r = Head_Lines(scanner_, buffer, lines);
    if (r.status != Parse_Result::Complete)
        return r;
    QByteArrayView line = lines.front();
    if (!Starts_Ignoring_Case(line, "HTTP"))
        return Malformed("a status line that does not begin with HTTP");
    Reply reply;
    if (line.size() > 4 && line[4] == '/') {
        const qsizetype blank = line.indexOf(' ');
        const Version_Text v = Read_Version(blank < 0 ? line : line.first(blank));
        if (v == Version_Text::Unsupported || v == Version_Text::Not_A_Version)
            return Malformed("an HTTP version other than 1.x");
        reply.version = To_Version(v);
        line = blank < 0 ? QByteArrayView() : line.sliced(blank);
    } else {
        line = line.sliced(4); // "HTTP 200 OK", without a version
    }
    if (line.isEmpty() || !Is_Blank(line.front()))
        return Malformed("a status line without a status code");
    line = Trim_Blanks(line);
    if (line.size() < 3 || !Is_Digit(line[0]) || !Is_Digit(line[1]) || !Is_Digit(line[2]) ||
        (line.size() > 3 && !Is_Blank(line[3])))
        return Malformed("a status code that is not three digits");
    reply.status = int(*Read_Digits(line.first(3)));
    if (reply.status < 100)
        return Malformed("a status code below 100");
    reply.reason = Trim_Blanks(line.sliced(3)).toByteArray();
    const Parse_Result h = Read_Header_Lines(lines, reply.headers);
    if (h.status != Parse_Result::Complete)
        return h;
    out = std::move(reply);
    return r;
}

Parse_Result Parse_Request(QByteArrayView buffer, Request& out)
{
    return Request_Parser().Parse(buffer, out);
}

Parse_Result Parse_Reply(QByteArrayView buffer, Reply& out)
{
    return Reply_Parser().Parse(buffer, out);
}

bool Keeps_Alive(const Request& request)
{
    // A request body is never read, so its bytes would be taken for the next
    // request: such a connection is not reused.
    const Number_Field length = Content_Length(request.headers);
    if (request.headers.Has("Transfer-Encoding") || length.state == Number_Field::Invalid || length.value > 0)
        return false;
    switch (request.version) {
    case Version::None: return false;
    case Version::Http_1_0:
        return request.headers.Has_Token("Connection", "keep-alive") &&
               !request.headers.Has_Token("Connection", "close");
    case Version::Http_1_1: return !request.headers.Has_Token("Connection", "close");
    }
    return false;
}

bool Keeps_Alive(const Reply& reply, bool to_head_request)
{
    bool by_version = false;
    switch (reply.version) {
    case Version::None: return false;
    case Version::Http_1_0:
        by_version =
            reply.headers.Has_Token("Connection", "keep-alive") && !reply.headers.Has_Token("Connection", "close");
        break;
    case Version::Http_1_1: by_version = !reply.headers.Has_Token("Connection", "close"); break;
    }
    if (!by_version)
        return false;
    const bool no_body = to_head_request || reply.status < 200 || reply.status == 204 || reply.status == 304;
    return no_body || Content_Length(reply.headers).state == Number_Field::Valid;
}

} // namespace qv::http
