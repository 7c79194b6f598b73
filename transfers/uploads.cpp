// Upload requests: the upload limit, the file lookup with its name check, the
// range, the reply header, and the web page of shared files. The file itself
// is streamed by the upload timer (upload_stream.cpp).
#include "core/ascii_text.h"
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "library/urn.h"
#include "transfers/format.h"
#include "transfers/http11_fields.h"
#include "transfers/http11_replies.h"
#include "transfers/web_page.h"

#include <algorithm>

namespace qv {

namespace {

const QByteArray Limit_Reply = "HTTP 404\r\n\r\nMaximum Uploads Reached\r\n\r\n";
const QByteArray Not_Found_Reply = "HTTP 404\r\nFile Not Found\r\n\r\n";

// What a client is told to wait before it asks again when every upload slot is taken.
constexpr qint64 Busy_Retry_Seconds = 60;

// How one request was answered.
enum class Answered {
    Closed,    // a refusal, a page, or a reply that ends the connection
    Streaming, // a file goes out; the upload timer has the connection
    Kept,      // the whole answer is sent and the connection waits for the next request
    Waiting,   // no whole head yet
};

// Writes a reply, closes the connection (queued bytes still go out) and frees
// the record. Uploads_Running and Active_Uploads are not touched.
void Reply_And_Close(Servent& S, int i, const QByteArray& reply)
{
    S.Socks.Send_Text(i, reply);
    S.Stats.Add_Bytes_Out(double(reply.size()));
    S.Socks.Disconnect(i);
    S.connections().Rec(i).Kill_Me();
    S.Changed();
}

// The requested name: the third part of the request line up to the blank
// before the protocol word.
QString Requested_Name(const QString& part)
{
    // The protocol word is the last "HTTP" of the part, so a name that itself
    // holds "HTTP" is still read whole.
    const qsizetype at = part.lastIndexOf(QLatin1String("HTTP"));
    return at >= 0 ? part.left(std::max<qsizetype>(at - 1, 0)) : part;
}

// Whether a requested name names the file, in any letter case. The oldest
// servents send the name raw with only four escapes (blank, '&' and the
// brackets); a browser following the web page's link and this servent send
// the name's UTF-8, a browser with every byte outside the unreserved set
// escaped. A request that is not UTF-8 still finds a Latin-1 name.
bool Names_File(const QString& requested, const QString& file_name)
{
    QString legacy = requested;
    legacy.replace(QLatin1String("%20"), QLatin1String(" "));
    legacy.replace(QLatin1String("%26"), QLatin1String("&"));
    legacy.replace(QLatin1String("%28"), QLatin1String("("));
    legacy.replace(QLatin1String("%29"), QLatin1String(")"));
    if (legacy.compare(file_name, Qt::CaseInsensitive) == 0)
        return true;
    return Name_From_Wire(http::Percent_Decode(requested.toLatin1())).compare(file_name, Qt::CaseInsensitive) == 0;
}

// The start of the last usable Range header; 0 without one. A range with no
// "=", no "-" after it, or nothing between them is ignored.
double Range_Start(const QStringList& lines)
{
    double start = 0;
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QStringList pieces = lines[k].split(u':');
        if (pieces[0].toLower() != QLatin1String("range"))
            continue;
        const QString value = pieces.value(1);
        const qsizetype eq = value.indexOf(u'=');
        const qsizetype dash = eq >= 0 ? value.indexOf(u'-', eq + 1) : -1;
        if (eq < 0 || dash < 0 || dash == eq + 1)
            continue;
        start = Val(value.mid(eq + 1, dash - eq - 1));
    }
    return std::max(Round_Half_Even(start), 0.0);
}

QByteArray Reply_Header(double start, double size)
{
    QString h = QStringLiteral("HTTP 200 OK\r\nServer: Quorvane\r\nContent-type:application/binary\r\n");
    if (start > 0)
        h += QStringLiteral("Content-Range: bytes=") + Dec(start) + u'-' + Dec(size - 1) + u'/' + Dec(size);
    else
        h += QStringLiteral("Content-Length:") + Dec(size);
    h += QStringLiteral("\r\n\r\n");
    return To_Wire(h);
}

// A file's upload begins: its row, the reply head, the file opened, the
// counters. first and end: the bytes it sends, end one past the last.
void Start_Upload(Servent& S, int i, const Shared_File& entry, qint64 first, qint64 end, const QByteArray& header)
{
    Sockets& r = S.connections().Rec(i);
    S.Socks.Set_Transfer_Mode(i, true);

    // The key: the tick and the name, made unique should two requests for
    // one file arrive in the same millisecond.
    qint64 tick = S.Tick();
    QString key = QString::number(tick) + entry.File_Name;
    while (S.uploads().lv_Upload.Contains(key) || S.uploads().Active_Uploads.contains(key))
        key = QString::number(++tick) + entry.File_Name;
    r.Transfer.Trans_Start = first;
    r.Transfer.Trans_End = end;
    r.Sock_List_Key = key;
    r.Transfer.Trans_FileName = entry.File_Path;

    S.uploads().lv_Upload.Add_Top(key, entry.File_Name);
    S.uploads().lv_Upload.Set_Sub(key, 1, S.Socks.Peer_Address(i));
    S.uploads().lv_Upload.Set_Sub(key, Col_Status, QStringLiteral("Initiating"));
    S.uploads().lv_Upload.Set_Sub(key, Col_Up_Size, Dec(entry.File_Size));
    S.uploads().lv_Upload.Set_Sub(key, Col_Socket, QString::number(i));
    S.Socks.Send_Text(i, header);
    S.Stats.Add_Bytes_Out(double(header.size()));
    S.uploads().lv_Upload.Set_Sub(key, Col_Status, QStringLiteral("Sending"));

    // A file that will not open still gets its header; the timer tries again.
    r.Open_Trans_File(entry.File_Path, false);

    r.Connection_Type = Type_Upload;
    r.StartTime = qint32(S.Tick());
    r.Transfer.Trans_File_Size = entry.File_Size;
    r.TotalSent = first;
    S.uploads().Active_Uploads.push_back(key);
    S.uploads().Note_Progress(key);
    ++S.uploads().Uploads_Running;
    if (!S.uploads().tmr_Upload.isActive())
        S.uploads().tmr_Upload.start();
    S.Changed();
}

// The shared file a request's target names, and its position: "/get/<index>/<name>"
// (the name must still be the file's, so an index learnt before a rescan is
// refused) or "/uri-res/N2R?<urn>" (the file with that content, once hashed).
std::pair<const Shared_File*, int> Requested_File(const Servent& S, const QByteArray& target)
{
    static const QByteArray By_Index = "/get/";
    // The resolver's path in any letter case, the urn escaped or not.
    if (const std::optional<Sha1_Digest> sha1 = http::Parse_N2R_Target(target)) {
        const int position = S.Hashes.Position_Of(*sha1);
        return {S.Library.Item(position), position};
    }
    if (Starts_Ignoring_Case(target, "/uri-res/"))
        return {};
    if (!target.startsWith(By_Index))
        return {};
    const qsizetype slash = target.indexOf('/', By_Index.size());
    if (slash < 0)
        return {};
    const QString id = QString::fromLatin1(target.mid(By_Index.size(), slash - By_Index.size()));
    const Shared_File* entry = S.Library.Item(id);
    if (!entry || !Names_File(QString::fromLatin1(target.mid(slash + 1)), entry->File_Name))
        return {};
    return {entry, id.toInt()};
}

// A request of today's HTTP clients: a part of the file as asked (206 for a
// range, 416 beyond the end), the file's urn when it is hashed, 503 with a
// time to come back when every slot is taken, and the connection kept for the
// next request when the client asks for it.
Answered Upload_11(Servent& S, int i, const http::Request& request, qsizetype head_size)
{
    Sockets& r = S.connections().Rec(i);
    r.Byters.drop_front(head_size); // a request sent behind this one waits its turn
    r.Buffer_Contains_Bytes = !r.Byters.empty();
    http::Reply_Options options = http::Options_For(request);
    const bool body = request.Kind() != http::Method::Head;
    const auto answer_and_close = [&](const QByteArray& reply) {
        Reply_And_Close(S, i, reply);
        return Answered::Closed;
    };
    options.keep_alive = false; // every refusal ends the connection
    if (request.Kind() == http::Method::Other)
        return answer_and_close(http::Build_Text_Reply(501, "Not Implemented", true, options));
    if (S.uploads().Slots_Full())
        return answer_and_close(http::Build_Busy_Reply(Busy_Retry_Seconds, body, options));
    if (request.target == "/")
        return answer_and_close(Web_Page_Reply(S.Library, S.C.chk_Enable_Server));
    const auto [entry, position] = Requested_File(S, request.target);
    if (!entry)
        return answer_and_close(http::Build_Text_Reply(404, "File Not Found", body, options));

    const qint64 size = qint64(entry->File_Size);
    const http::File_Reply_Plan plan = http::Plan_File_Reply(request, size);
    options.keep_alive = plan.keep_alive;
    options.urn = S.Hashes.Sha1_Of(position);
    const QByteArray header = http::Build_File_Reply(plan, size, options);
    if (plan.status == 416 || !body || size == 0) {
        // Nothing to stream: the head is the whole answer.
        if (!plan.keep_alive)
            return answer_and_close(header);
        S.Socks.Send_Text(i, header);
        S.Stats.Add_Bytes_Out(double(header.size()));
        S.Changed();
        return Answered::Kept;
    }
    Start_Upload(S, i, *entry, plan.range.first, plan.range.last + 1, header);
    r.Transfer.Keep_Alive = plan.keep_alive;
    return Answered::Streaming;
}

// The oldest servents' requests, answered in their own form. head: the
// request's head as it came.
Answered Upload_Oldest(Servent& S, int i, const QByteArray& head)
{
    Sockets& r = S.connections().Rec(i);
    // The limit comes first, for file and page requests alike.
    if (S.uploads().Slots_Full()) {
        Reply_And_Close(S, i, Limit_Reply);
        return Answered::Closed;
    }
    // The request is answered here; its bytes are consumed.
    r.Byters.clear();
    r.Buffer_Contains_Bytes = false;

    // GET /get/INDEX/NAME HTTP/1.0 splits at "/" into "GET ", "get", INDEX, "NAME HTTP", "1.0".
    QStringList lines = From_Wire(head.constData(), head.size()).split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    const QStringList parts = lines.value(0).split(u'/');
    if (parts.size() < 2 || (parts.size() == 2 && parts[1].trimmed().isEmpty())) {
        Reply_And_Close(S, i, Not_Found_Reply); // no path to answer
        return Answered::Closed;
    }
    // GET / HTTP/1.0: the web page.
    if (parts[1].trimmed() == QLatin1String("HTTP")) {
        Reply_And_Close(S, i, Web_Page_Reply(S.Library, S.C.chk_Enable_Server));
        return Answered::Closed;
    }
    // The entry, and its name: an index learnt before a rescan that now
    // names another file is refused.
    const Shared_File* entry = S.Library.Item(parts.value(2));
    if (!entry || !Names_File(Requested_Name(parts.value(3)), entry->File_Name)) {
        Reply_And_Close(S, i, Not_Found_Reply);
        return Answered::Closed;
    }
    // A start at or past the end names no byte of the file: it is refused in
    // the form's own words rather than announced as a range that cannot be.
    const double start = Range_Start(lines);
    if (start > 0 && start >= entry->File_Size) {
        http::Reply_Options oldest;
        oldest.version = http::Version::None;
        http::File_Reply_Plan refused;
        refused.status = 416;
        Reply_And_Close(S, i, http::Build_File_Reply(refused, qint64(entry->File_Size), oldest));
        return Answered::Closed;
    }
    Start_Upload(S, i, *entry, qint64(start), qint64(entry->File_Size), Reply_Header(start, entry->File_Size));
    return Answered::Streaming;
}

// A head that cannot be read is refused (431 when too long) and the connection ends.
Answered Refuse_Head(Servent& S, int i, bool too_long, const QByteArray& reason)
{
    http::Reply_Options options;
    S.connections().Rec(i).Last_Error = QString::fromLatin1(reason);
    Reply_And_Close(S, i,
                    too_long ? http::Build_Text_Reply(431, "Request Header Fields Too Large", true, options)
                             : http::Build_Text_Reply(400, "Bad Request: " + reason, true, options));
    return Answered::Closed;
}

// The request at the front of the connection's buffer, answered.
Answered Answer_One(Servent& S, int i)
{
    Sockets& r = S.connections().Rec(i);
    http::Request request;
    const QByteArrayView buffer(r.Byters.data(), r.Byters.size());
    const http::Parse_Result head = http::Parse_Request(buffer, request);
    const bool too_long = head.consumed > Uploads::Max_Request_Head ||
                          (head == http::Parse_Result::Need_More && buffer.size() >= Uploads::Max_Request_Head) ||
                          head.reason.startsWith("a head longer");
    if (too_long)
        return Refuse_Head(S, i, true, "a head longer than 16384 bytes");
    if (head == http::Parse_Result::Need_More)
        return Answered::Waiting;
    if (head == http::Parse_Result::Malformed)
        return Refuse_Head(S, i, head.reason.startsWith("a line longer"), head.reason);
    if (http::Options_For(request).version != http::Version::None)
        return Upload_11(S, i, request, head.consumed);
    return Upload_Oldest(S, i, buffer.first(head.consumed).toByteArray());
}

} // namespace

void Uploads::Set_txt_MaxUL(const QString& text)
{
    S.C.txt_MaxUL = text;
    upload_limit_ = Val(text);
}

bool Uploads::Push_Connection_Allowed(const Ipv4_Host& target) const
{
    if (paused_ || !target.Dialable())
        return false;
    int waiting = 0;
    for (int i = 0; i <= S.connections().Max_Sock; ++i) {
        if (!S.connections().Has_Rec(i))
            continue;
        const Sockets& r = *S.connections().Socket_Records[size_t(i)];
        if (!r.In_Use || r.Transfer.Push_Target.Port == 0 || r.Negotiated)
            continue;
        if (r.Transfer.Push_Target == target)
            return false;
        ++waiting;
    }
    return waiting < Upload_Limit() - Uploads_Running;
}

void Uploads::Do_Upload(int Socket_Number)
{
    const int i = Socket_Number;
    if (held_.contains(i)) {
        // Its answers wait to be read: this request waits for them.
        Sockets& r = S.connections().Rec(i);
        const qint64 since = r.Accepted_At;
        r.Await_Next_Request();
        r.Accepted_At = since;
        return;
    }
    // A loop, not a call per request: a client may pipeline thousands of
    // requests that each get only a head.
    for (;;) {
        const Answered answered = Answer_One(S, i);
        Sockets& r = S.connections().Rec(i);
        if (answered == Answered::Waiting) {
            // The rest of the head comes with later arrivals; the time it
            // has to come is the one it had.
            const qint64 since = r.Accepted_At;
            r.Await_Next_Request();
            r.Accepted_At = since;
            return;
        }
        if (answered != Answered::Kept)
            return;
        r.Await_Next_Request();
        if (!Take_Next(i))
            return;
    }
}

bool Uploads::Take_Next(int i)
{
    Sockets& r = S.connections().Rec(i);
    if (!r.In_Use)
        return false;
    // A client that does not read its answers gets no more of them until it
    // does; the upload timer looks again.
    if (S.Socks.Bytes_To_Write(i) > Answer_Queue_Limit) {
        if (!held_.contains(i))
            held_.append(i);
        if (!tmr_Upload.isActive())
            tmr_Upload.start();
        return false;
    }
    // Bytes left in the socket while an upload ran, at most a head's worth.
    const qint64 room = Max_Request_Head + 1 - r.Byters.size();
    const qint64 waiting = std::min<qint64>(room, S.Socks.Bytes_Available(i));
    if (waiting > 0) {
        const QByteArray more = S.Socks.Read_Bytes(i, waiting);
        S.Stats.Add_Bytes_In(double(more.size()));
        r.Byters.append(more);
    }
    r.Buffer_Contains_Bytes = !r.Byters.empty();
    if (r.Byters.empty())
        return false;
    r.Connection_Type = Type_Upload;
    r.Current = QStringLiteral("Negotiate Get");
    r.Negotiated = true;
    r.Sock_State = true;
    return true;
}

void Uploads::Next_Request(int Socket_Number)
{
    S.connections().Rec(Socket_Number).Await_Next_Request();
    if (Take_Next(Socket_Number))
        Do_Upload(Socket_Number);
}

void Uploads::Take_Held()
{
    const QList<int> held = held_;
    for (const int i : held) {
        const bool gone = !S.connections().Has_Rec(i) || !S.connections().Rec(i).Unfinished();
        if (!gone && S.Socks.Bytes_To_Write(i) > Answer_Queue_Limit)
            continue;
        held_.removeOne(i);
        if (!gone && Take_Next(i))
            Do_Upload(i);
    }
}

void Uploads::Note_Progress(const QString& key)
{
    progress_at_[key] = S.Tick();
}

bool Uploads::Stalled(const QString& key) const
{
    const auto at = progress_at_.constFind(key);
    return at != progress_at_.cend() && S.Tick() - *at >= Stall_Limit_Ms;
}

void Uploads::Set_Paused(bool on)
{
    paused_ = on;
    if (!on)
        return;
    // Abort_Upload takes each key out of Active_Uploads.
    const QStringList running = Active_Uploads;
    for (const QString& key : running)
        Abort_Upload(key);
}

void Uploads::Set_chk_AutoClearUploads(bool on)
{
    S.C.chk_AutoClearUploads = on;
}

} // namespace qv
