// The reply steps of a download from a servent of today: a part of the file
// (206) checked against what was asked, a busy source that says when to ask
// again, a request by content that the source does not know, and a 416 to a
// partial file that is whole already.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "transfers/download_source.h"
#include "transfers/download_steps.h"
#include "transfers/format.h"
#include "transfers/http11_fields.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>

namespace qv::reception {

namespace {

// A busy source's Retry-After is kept within these: no hammering, no waiting for days.
constexpr qint64 Min_Retry_Seconds = 10;
constexpr qint64 Max_Retry_Seconds = 3600;

// The download gives back its slot and its connection and waits to be asked
// again after the given seconds (0: as soon as the event loop comes round).
void Leave_Slot_And_Wait(Servent& S, Sockets& r, qint64 seconds)
{
    const QString key = r.Sock_List_Key;
    S.downloads().store().Set_Download_Slot(key, -1);
    r.Close_Trans_File();
    Clear_Buffer(r);
    --S.downloads().Downloads_Running;
    r.Kill_Me();
    S.downloads().Wait_For_Retry(key, seconds);
}

} // namespace

// The "206 Partial Content" step: the part must start where our request
// asked (the length of the partial file), lie inside its file, and belong to
// a file of the size known for the download. Anything else is refused with
// the reply's own range in the row, and not a byte of it is written.
void Accept_Part(Servent& S, int i, const http::Reply& reply, qsizetype body_at)
{
    Sockets& r = S.connections().Rec(i);
    if (!Take_Reply_Slot(S, r, i))
        return;
    const QString key = r.Sock_List_Key;
    const int row = S.downloads().lv_Download.Find(key);
    const qint64 local_length = r.Transfer.Trans_File->size();
    Download_File& file = S.downloads().store().Download_Files[key];
    if (const QString why = Reply_Refusal(S, r, reply); !why.isEmpty()) {
        End_Download(S, r, QStringLiteral("Error: ") + why);
        S.downloads().Try_Next_Source(key);
        return;
    }
    // A body in chunks says its length by them; Content-Length is not read.
    const bool chunked = reply.headers.Has("Transfer-Encoding");
    const QByteArray value = reply.headers.Value("Content-Range");
    const std::optional<http::Content_Range> part = http::Parse_Content_Range(value);
    const http::Number_Field length = http::Content_Length(reply.headers);
    const bool fits =
        part && !part->unsatisfied && part->range.last >= part->range.first && part->range.first == local_length &&
        (part->total < 0 || (part->range.last < part->total && (file.total < 0 || part->total == file.total))) &&
        part->range.last < qint64(Max_File_Size) &&
        (chunked || length.state == http::Number_Field::Absent ||
         (length.state == http::Number_Field::Valid && length.value == part->range.Length()));
    if (!fits) {
        End_Download(S, r,
                     QStringLiteral("Error: refused Content-Range \"%1\", not the bytes asked from %2")
                         .arg(From_Wire(value.left(100)), Group_Digits(double(local_length))));
        S.downloads().Try_Next_Source(key);
        return;
    }
    if (part->total >= 0)
        file.total = part->total;
    // The rate counts from the first part the connection brought: a record
    // still marked kept asked this part as a follow-up on it.
    if (!r.Transfer.Keep_Alive)
        r.Transfer.Trans_Start = local_length;
    r.Transfer.Keep_Alive = http::Keeps_Alive(reply);
    r.Transfer.Compare_Until = 0;
    r.Transfer.Chunks.reset();
    if (chunked)
        r.Transfer.Chunks = std::make_unique<Chunked_Body>();
    r.TotalSent = local_length;
    r.Transfer.Trans_File_Size = double(part->range.last + 1);
    S.downloads().lv_Download.Set_Sub(row, Col_Size, Dec(double(file.total >= 0 ? file.total : part->range.last + 1)));
    Start_Body(S, r, i, local_length, body_at);
}

// A busy source that says when to ask again: the download waits that long,
// within bounds, holding no slot meanwhile. False when the reply names no
// time it can be read by, which leaves the busy reply to the seed's rule.
bool Wait_When_Told(Servent& S, Sockets& r, const http::Reply& reply, const QString& header)
{
    const bool busy = reply.status == 503 || (reply.status >= 400 && header.contains(QLatin1String("Busy")));
    if (!busy)
        return false;
    if (!reply.headers.Has("Retry-After"))
        return false;
    const std::optional<qint64> seconds =
        http::Parse_Retry_After(reply.headers.Value("Retry-After"), QDateTime::currentSecsSinceEpoch());
    if (!seconds)
        return false;
    Leave_Slot_And_Wait(S, r, std::clamp(*seconds, Min_Retry_Seconds, Max_Retry_Seconds));
    S.downloads().Flood_DL_From_Queue();
    S.Changed();
    return true;
}

// A 416 to a request from the end of a partial file that is whole already
// (the servent stopped between its last byte and its check): it is whole.
bool Whole_Already(Servent& S, Sockets& r, const http::Reply& reply)
{
    if (reply.status != 416)
        return false;
    const std::optional<http::Content_Range> range = http::Parse_Content_Range(reply.headers.Value("Content-Range"));
    const qint64 have = QFileInfo(S.downloads().store().Part_Path(r.Sock_List_Key)).size();
    if (!range || !range->unsatisfied || range->total <= 0 || range->total != have)
        return false;
    S.downloads().store().Set_Download_Slot(r.Sock_List_Key, r.Sock_Index);
    S.downloads().store().Download_Files[r.Sock_List_Key].total = have;
    r.TotalSent = have;
    r.Transfer.Trans_File_Size = double(have);
    Clear_Buffer(r);
    S.downloads().Download_Body_Done(r.Sock_Index);
    return true;
}

// A request by content that the source answers with 404: it has the file
// only by its index, so the download asks once more that way.
bool Ask_By_Index_After(Servent& S, Sockets& r, const http::Reply& reply)
{
    if (reply.status != 404)
        return false;
    const QString key = r.Sock_List_Key;
    auto file = S.downloads().store().Download_Files.find(key);
    const Download_Source source = Parse_Download_Source(S.downloads().lv_Download.Sub(key, Col_Location));
    if (file == S.downloads().store().Download_Files.end() || file->by_index || source.sha1.isEmpty())
        return false;
    file->by_index = true;
    Leave_Slot_And_Wait(S, r, 0);
    S.Changed();
    return true;
}

void Ask_Next_Part(Servent& S, Sockets& r)
{
    // The reply to come is read as the first one was; the slot, the file,
    // the start time and the row stay as they are, so the row goes on
    // showing progress rather than a new connection.
    r.Negotiated = false;
    r.Transfer.Download_Refused = false;
    r.Transfer.Refused_Reply.clear();
    Clear_Buffer(r);
    r.Transfer.Chunks.reset();
    const QByteArray request = S.downloads().Download_Request(r.Sock_Index, false);
    S.Socks.Send_Text(r.Sock_Index, request);
    S.Stats.Add_Bytes_Out(double(request.size()));
    Enter_Stage(S, r, Stage_Head);
    S.Changed();
}

bool Dial_Again_Between_Parts(Servent& S, Sockets& r)
{
    if (!r.Transfer.Keep_Alive || r.Negotiated)
        return false;
    Leave_Slot_And_Wait(S, r, 0);
    return true;
}

} // namespace qv::reception
