// Download reception: the reply header, the body written to the local file
// with the row's progress, every end of a download (the other side closes, a
// socket error, an overflow, the user's abort), resume and clear.
//
// A download holds one slot of Downloads_Running from its start to its end;
// each end below gives it back exactly once, and only while the record is
// still that running download.
#include "core/ascii_text.h"
#include "core/text_numbers.h"
#include "library/base32.h"
#include "engine/servent.h"
#include "transfers/download_source.h"
#include "transfers/download_steps.h"
#include "transfers/format.h"
#include "transfers/http11_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

namespace qv {

namespace reception {

bool Is_Running_Download(const Sockets& r)
{
    return r.In_Use && r.Connection_Type == Type_Download;
}

void Clear_Buffer(Sockets& r)
{
    r.Byters.clear();
    r.Buffer_Contains_Bytes = false;
}

// Ends a running download with a status text: the file is closed, the record
// released, the slot given back and the queue started.
void End_Download(Servent& S, Sockets& r, const QString& status)
{
    S.downloads().lv_Download.Set_Sub(r.Sock_List_Key, Col_Status, status);
    S.downloads().store().Set_Download_Slot(r.Sock_List_Key, -1);
    r.Close_Trans_File();
    r.Negotiated = false;
    Clear_Buffer(r);
    --S.downloads().Downloads_Running;
    r.Kill_Me();
    S.downloads().Flood_DL_From_Queue();
    S.Changed();
}

// A full disk pauses the download: its partial file stays as it is, and a
// resume goes on from it once there is room. The user is told once in a run
// of such failures, not by every download the queue starts into the full disk.
void Pause_For_Full_Disk(Servent& S, Sockets& r)
{
    Download_Store& store = S.downloads().store();
    r.Close_Trans_File();
    const qint64 kept = QFileInfo(store.Part_Path(r.Sock_List_Key)).size();
    End_Download(S, r, Paused_Status(kept));
    if (store.Disk_Full_Told)
        return;
    store.Disk_Full_Told = true;
    S.prompts().Message_Box(QStringLiteral("Disk full in %1: the download is paused at %2 bytes; free space and resume")
                                .arg(QDir::toNativeSeparators(S.C.Save_Path), Group_Digits(double(kept))),
                            QStringLiteral("Disk Full"));
}

// A write that failed (a folder that refuses it, a file too large): the
// download ends with an error status, then the user is told.
void Write_Failed(Servent& S, Sockets& r, const QString& description, int number)
{
    if (number == Disk_Full_Error) {
        Pause_For_Full_Disk(S, r);
        return;
    }
    End_Download(S, r, QStringLiteral("Error(") + QString::number(r.TotalSent) + QStringLiteral(") ") + description);
    S.prompts().Message_Box(description + QStringLiteral(" in download file write ") + QString::number(number) +
                            (number == File_Access_Error ? Folder_Advice(S.C.Save_Path) : QString()));
}

// The download's own file is open, or is opened and written at its end, so
// that no byte received before is overwritten. A partial file not made yet is
// created new: a file that took its name meanwhile is never written into.
bool Ensure_File_Open(Servent& S, Sockets& r, QString* why)
{
    if (r.Transfer.Trans_File && r.Transfer.Trans_File->isOpen())
        return true;
    Download_Store& store = S.downloads().store();
    const QString path = store.Part_Path(r.Sock_List_Key);
    const auto file = store.Download_Files.find(r.Sock_List_Key);
    const bool create_new = file == store.Download_Files.end() || file->to_create || !QFileInfo::exists(path);
    if (!path.isEmpty() && r.Open_Trans_File(path, true, create_new) &&
        (r.Transfer.Trans_File->isSequential() || r.Transfer.Trans_File->seek(r.Transfer.Trans_File->size()))) {
        if (file != store.Download_Files.end())
            file->to_create = false;
        return true;
    }
    *why = path.isEmpty() ? QStringLiteral("No download folder is set") : r.Transfer.Trans_File_Error;
    return false;
}

// Writes body bytes at the file's position, never past the announced size;
// bytes beyond it are dropped. False on a write error, with its description
// and number.
bool Write_Body(Sockets& r, const char* data, qint64 n, QString* why, int* number)
{
    QFile& f = *r.Transfer.Trans_File;
    // Bytes the file holds already are compared, never written over.
    if (const qint64 held = std::min(n, r.Transfer.Compare_Until - f.pos()); held > 0) {
        const QByteArray there = f.read(held);
        if (there.size() != held || std::memcmp(there.constData(), data, size_t(held)) != 0) {
            *why = QStringLiteral("the source's bytes differ from the %1 bytes held")
                       .arg(Group_Digits(double(r.Transfer.Compare_Until)));
            *number = Differs_Error;
            return false;
        }
        data += held;
        n -= held;
        if (n == 0)
            return true;
    }
    const qint64 room = std::clamp<qint64>(qint64(std::clamp(r.Transfer.Trans_File_Size, 0.0, Max_File_Size)) - f.pos(), 0, n);
    // Bytes past the body a source was asked for: whatever it sends next on
    // this connection can no longer be told from them, so it is not asked again.
    if (room < n)
        r.Transfer.Keep_Alive = false;
    if (room == 0)
        return true;
    // A write that stops short (the disk filled up) says why only when the
    // rest is tried again.
    for (qint64 done = 0; done < room;) {
        const qint64 wrote = f.write(data + done, room - done);
        if (wrote <= 0) {
            *why = f.errorString();
            *number = f.error() == QFileDevice::ResourceError ? Disk_Full_Error : File_Access_Error;
            r.TotalSent = QFileInfo(f.fileName()).size(); // what really reached the disk
            return false;
        }
        done += wrote;
    }
    r.TotalSent += room;
    return true;
}

// The download's row is still listed; when it is not, nobody shows this
// download any more and its slot goes back.
bool Row_Still_Shown(Servent& S, Sockets& r)
{
    if (S.downloads().lv_Download.Find(r.Sock_List_Key) != 0)
        return true;
    Clear_Buffer(r);
    r.Kill_Me();
    --S.downloads().Downloads_Running;
    S.downloads().Flood_DL_From_Queue();
    return false;
}

bool Take_Reply_Slot(Servent& S, Sockets& r, int i)
{
    if (!Row_Still_Shown(S, r))
        return false;
    S.downloads().store().Set_Download_Slot(r.Sock_List_Key, i);
    QString why;
    if (!Ensure_File_Open(S, r, &why)) {
        Write_Failed(S, r, why, File_Access_Error);
        return false;
    }
    return true;
}

// A body asked for in HTTP/1.1 ends at its announced length, whether or not
// the other side closes then: its part ends there.
void Finish_If_Whole(Servent& S, Sockets& r)
{
    if (!Is_Running_Download(r) || !r.Negotiated || r.Transfer.Download_Refused || double(r.TotalSent) < r.Transfer.Trans_File_Size)
        return;
    if (r.Transfer.Chunks) {
        // Whole before its last chunk: what is left of it is not waited for.
        r.Transfer.Keep_Alive = false;
        S.downloads().Download_Body_Done(r.Sock_Index);
        return;
    }
    if (Asks_Http11(Parse_Download_Source(S.downloads().lv_Download.Sub(r.Sock_List_Key, Col_Location))))
        S.downloads().Download_Body_Done(r.Sock_Index);
}

void Start_Body(Servent& S, Sockets& r, int i, qint64 offset, qsizetype body_at)
{
    S.Socks.Set_Transfer_Mode(i, true);
    if (r.Transfer.Trans_File->pos() != offset && !r.Transfer.Trans_File->seek(offset)) {
        Write_Failed(S, r, r.Transfer.Trans_File->errorString(), File_Access_Error);
        return;
    }
    Enter_Stage(S, r, Stage_First_Byte);
    r.Transfer.Body_Bytes = 0;
    const qint64 body = r.Byters.size() - body_at;
    if (body > 0 && !Take_Body(S, r, r.Byters.data() + body_at, body))
        return;
    Clear_Buffer(r);
    S.Changed();
    Finish_If_Whole(S, r);
}

void Enter_Stage(Servent& S, Sockets& r, int stage)
{
    r.Transfer.Download_Stage = qint8(stage);
    r.Transfer.Stage_Tick = S.Tick();
    r.Transfer.Window_Bytes = r.Transfer.Body_Bytes;
    S.downloads().Watch_Deadlines();
}

bool Take_Body(Servent& S, Sockets& r, const char* data, qint64 n)
{
    // The first window of a running body counts from its first byte, that byte included.
    if (n > 0 && r.Transfer.Download_Stage == Stage_First_Byte)
        Enter_Stage(S, r, Stage_Running);
    r.Transfer.Body_Bytes += n;
    QByteArray decoded;
    if (r.Transfer.Chunks) {
        if (r.Transfer.Chunks->Feed(QByteArrayView(data, n), decoded) < n && r.Transfer.Chunks->Done())
            r.Transfer.Keep_Alive = false; // bytes after the body: the connection is not asked again
        data = decoded.constData();
        n = decoded.size();
    }
    QString why;
    int number = File_Access_Error;
    if (n > 0 && !Write_Body(r, data, n, &why, &number)) {
        if (number != Differs_Error) {
            Write_Failed(S, r, why, number);
            return false;
        }
        const QString key = r.Sock_List_Key;
        End_Download(S, r, QStringLiteral("Error: ") + why);
        S.downloads().Try_Next_Source(key);
        return false;
    }
    if (n > 0)
        S.downloads().store().Disk_Full_Told = false; // written: a later full disk is told again
    // The chunks before a fault are the body's; nothing after it is.
    if (r.Transfer.Chunks && r.Transfer.Chunks->Bad()) {
        const QString key = r.Sock_List_Key;
        End_Download(S, r, QStringLiteral("Error: a bad chunked body: ") + QLatin1String(r.Transfer.Chunks->Reason()));
        S.downloads().Try_Next_Source(key);
        return false;
    }
    if (r.Transfer.Chunks && r.Transfer.Chunks->Done()) {
        if (r.Transfer.Trans_File_Size >= Max_File_Size)
            r.Transfer.Trans_File_Size = double(r.TotalSent); // of unknown size: it ends with its body
        else if (double(r.TotalSent) < r.Transfer.Trans_File_Size)
            r.Transfer.Keep_Alive = false; // cut short: resumed on a new connection
        Clear_Buffer(r);
        S.downloads().Download_Body_Done(r.Sock_Index);
        return false;
    }
    return true;
}

} // namespace reception

namespace {

using namespace reception;

// A head ends at its blank line, whether its lines end in CR LF or in LF alone.
bool Head_May_End(const QByteArray& bytes)
{
    return bytes.contains("\n\n") || bytes.contains("\n\r\n") || bytes.size() >= http::Max_Head;
}

// The head's text as shown in a row, without the line ends that close it.
QString Head_Text(const QByteArray& bytes, qsizetype end)
{
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r'))
        --end;
    return From_Wire(bytes.constData(), end);
}

QString First_Line(const QString& header)
{
    qsizetype eol = header.indexOf(u'\n');
    if (eol < 0)
        return header;
    if (eol > 0 && header[eol - 1] == u'\r')
        --eol;
    return header.left(eol);
}

} // namespace

namespace reception {

QString Reply_Refusal(Servent& S, Sockets& r, const http::Reply& reply)
{
    // A reply about other content than the one asked.
    const Download_Source source = Parse_Download_Source(S.downloads().lv_Download.Sub(r.Sock_List_Key, Col_Location));
    if (const std::optional<Sha1_Digest> urn = http::Content_Urn(reply.headers);
        urn && !source.sha1.isEmpty() && Base32_Encode(urn->To_Bytes()) != source.sha1)
        return QStringLiteral("refused content urn:sha1:%1, not the one asked").arg(QLatin1String(Base32_Encode(urn->To_Bytes())));
    // Chunks are the one transfer coding read; Content-Length then says nothing.
    if (reply.headers.Has("Transfer-Encoding") && !Same_Ignoring_Case(reply.headers.Value("Transfer-Encoding").trimmed(), "chunked"))
        return QStringLiteral("refused Transfer-Encoding \"%1\"").arg(From_Wire(reply.headers.Value("Transfer-Encoding").left(100)));
    return {};
}

} // namespace reception

namespace {

void Refresh_Progress(Servent& S, Sockets& r)
{
    const int row = S.downloads().lv_Download.Find(r.Sock_List_Key);
    if (row == 0)
        return;
    // The whole file's size, not the end of the part on its way.
    const qint64 total = S.downloads().store().Download_Files.value(r.Sock_List_Key).total;
    const double size = total > 0 ? double(total) : r.Transfer.Trans_File_Size;
    S.downloads().lv_Download.Set_Sub(row, Col_Size, QString::number(r.TotalSent) + QStringLiteral(" of ") + Dec(size));
    if (size == 0)
        return; // no percentage of nothing: the status stays
    const double rate = Transfer_Rate(double(r.TotalSent - r.Transfer.Trans_Start), Elapsed_Ms(S.Tick(), r.StartTime));
    S.downloads().lv_Download.Set_Sub(
        row, Col_Status, Progress_Text(double(r.TotalSent) / size * 100.0, rate, size - double(r.TotalSent)));
}


// The whole size a reply's head announces does not fit what we know: a
// length that is not a number, beyond any file, or not the size known for the
// download. Empty when it fits.
QString Size_Refusal(qint64 size, qint64 known)
{
    if (double(size) > Max_File_Size)
        return QStringLiteral("refused a file size of %1 bytes").arg(size);
    if (known >= 0 && size != known)
        return QStringLiteral("refused a file size of %1 bytes, not the %2 known")
            .arg(Group_Digits(double(size)), Group_Digits(double(known)));
    return {};
}

void Refuse_Reply(Servent& S, Sockets& r, const QString& why)
{
    const QString key = r.Sock_List_Key;
    End_Download(S, r, QStringLiteral("Error: ") + why);
    S.downloads().Try_Next_Source(key);
}

// The "200" step: the size, the offset the body starts at, and the body
// bytes that came with the head. A reply of the oldest servents to a resume
// names its part with a range; a whole file sent in answer to a request from
// an offset is taken from its first byte, the bytes the file holds already
// compared with it and kept, and the rest written after them.
void Accept_Reply(Servent& S, int i, const http::Reply& reply, const QString& header, qsizetype body_at)
{
    Sockets& r = S.connections().Rec(i);
    if (!Take_Reply_Slot(S, r, i))
        return;
    const QString key = r.Sock_List_Key;
    const int row = S.downloads().lv_Download.Find(key);
    const qint64 local_length = r.Transfer.Trans_File->size();
    const qint64 known = S.downloads().store().Download_Files.value(key).total;
    if (const QString why = Reply_Refusal(S, r, reply); !why.isEmpty()) {
        Refuse_Reply(S, r, why);
        return;
    }
    const bool chunked = reply.headers.Has("Transfer-Encoding");
    const http::Number_Field length = http::Content_Length(reply.headers);
    const auto bad_string = [&] {
        End_Download(S, r, QStringLiteral("Error: ") + header);
        S.prompts().Message_Box(QStringLiteral("Bad download string: ") + header);
    };
    if (!chunked && length.state == http::Number_Field::Invalid) {
        Refuse_Reply(S, r, QStringLiteral("refused Content-Length \"%1\"")
                               .arg(From_Wire(reply.headers.Value("Content-Length").left(100))));
        return;
    }
    qint64 offset = 0;
    qint64 size = -1; // unknown: a chunked body of a file of unknown size
    if (reply.headers.Has("Content-Range")) {
        const std::optional<http::Content_Range> part = http::Parse_Content_Range(reply.headers.Value("Content-Range"));
        if (!part || part->unsatisfied || part->range.first > local_length ||
            (part->total < 0 && length.state != http::Number_Field::Valid)) {
            // A part that would leave a hole in the file, or of a file of unknown size.
            bad_string();
            return;
        }
        offset = part->range.first;
        size = part->total >= 0 ? part->total : part->range.first + length.value;
    } else if (chunked) {
        size = known;
        if (size < 0 && local_length > 0) {
            Refuse_Reply(S, r, QStringLiteral("refused a whole file of unknown size to a request from byte %1")
                                   .arg(Group_Digits(double(local_length))));
            return;
        }
    } else if (length.state == http::Number_Field::Valid) {
        size = length.value;
    } else {
        bad_string(); // neither size header
        return;
    }
    if (size >= 0) {
        if (const QString why = Size_Refusal(size, known); !why.isEmpty()) {
            Refuse_Reply(S, r, why);
            return;
        }
        if (size < local_length) {
            Refuse_Reply(S, r, QStringLiteral("refused a file of %1 bytes, shorter than the %2 bytes held")
                                   .arg(Group_Digits(double(size)), Group_Digits(double(local_length))));
            return;
        }
    }
    if (chunked)
        r.Transfer.Chunks = std::make_unique<Chunked_Body>();
    r.Transfer.Compare_Until = local_length;
    r.Transfer.Trans_Start = local_length;
    r.TotalSent = local_length;
    r.Transfer.Trans_File_Size = size >= 0 ? double(size) : Max_File_Size;
    r.Transfer.Keep_Alive = false; // the whole file, or its whole rest: nothing is asked after it
    if (size >= 0) {
        S.downloads().store().Download_Files[key].total = size;
        S.downloads().lv_Download.Set_Sub(row, Col_Size, Dec(double(size)));
    }
    // The status still reads "Requesting" or "Got Push Response" until more data arrive.
    Start_Body(S, r, i, offset, body_at);
}

// User actions on the download list report an unexpected failure in a box.
template <class Action>
void Guarded(Servent& S, const char* procedure, Action action)
{
    try {
        action();
    } catch (const std::bad_alloc& e) {
        S.prompts().Message_Box(
            QStringLiteral("Error in %1 7 %2").arg(QLatin1String(procedure), QString::fromLocal8Bit(e.what())),
            QStringLiteral("Download Selected Error"));
    } catch (const std::exception& e) {
        S.prompts().Message_Box(
            QStringLiteral("Error in %1 5 %2").arg(QLatin1String(procedure), QString::fromLocal8Bit(e.what())),
            QStringLiteral("Download Selected Error"));
    }
}

} // namespace

void Downloads::Download_Reply_Header(int i)
{
    Sockets& r = S.connections().Rec(i);
    if (r.Negotiated) {
        r.Put_Download_Bytes_InFile();
        return;
    }
    // Until the blank line arrives the bytes stay buffered.
    const QByteArray view = QByteArray::fromRawData(r.Byters.data(), r.Byters.size());
    if (!Head_May_End(view))
        return;
    http::Reply reply;
    const http::Parse_Result parsed = http::Parse_Reply(view, reply);
    if (parsed == http::Parse_Result::Need_More)
        return;
    r.Negotiated = true;
    if (parsed == http::Parse_Result::Malformed) {
        // The oldest servents' 404 says "File Not Found" on a line of its own.
        qsizetype end = view.indexOf("\r\n\r\n");
        if (end < 0)
            end = view.indexOf("\n\n");
        const QString header = Head_Text(view, end < 0 ? std::min<qsizetype>(view.size(), http::Max_Line) : end);
        if (header.contains(QLatin1String("404"))) {
            const QString key = r.Sock_List_Key;
            End_Download(S, r, QStringLiteral("Error: ") + First_Line(header));
            Try_Next_Source(key);
            return;
        }
        Refuse_Reply(S, r, QStringLiteral("a malformed reply: ") + QLatin1String(parsed.reason));
        return;
    }
    const qsizetype body_at = parsed.consumed;
    const QString header = Head_Text(view, body_at);
    if (reply.status == 206) {
        Accept_Part(S, i, reply, body_at);
        return;
    }
    if (Wait_When_Told(S, r, reply, header) || Ask_By_Index_After(S, r, reply) || Whole_Already(S, r, reply))
        return;

    if (reply.status == 200) {
        Accept_Reply(S, i, reply, header, body_at);
        return;
    }
    if (header.contains(QLatin1String("404"))) {
        const QString key = r.Sock_List_Key;
        End_Download(S, r, QStringLiteral("Error: ") + First_Line(header));
        Try_Next_Source(key);
        return;
    }
    // A busy or refused reply: the connection stays open until the other
    // side closes it, the user aborts or its deadline passes, and nothing it
    // sends is written.
    r.Current = QStringLiteral("Negotiate Download");
    r.Sock_State = true;
    r.Transfer.Download_Refused = true;
    r.Transfer.Refused_Reply = First_Line(header);
    Clear_Buffer(r);
}

void Sockets::Put_Download_Bytes_InFile()
{
    if (Transfer.Download_Refused) {
        Byters.clear();
        Buffer_Contains_Bytes = false;
        return;
    }
    // A file found closed is opened again and written at its end; while the
    // body was still being compared with the bytes held, where it stood is
    // lost, and the download ends to be resumed from them.
    if ((!Transfer.Trans_File || !Transfer.Trans_File->isOpen()) && Transfer.Compare_Until > 0 &&
        TotalSent <= Transfer.Compare_Until) {
        Byters.clear();
        Buffer_Contains_Bytes = false;
        Transfer.Keep_Alive = false;
        Transfer.Trans_File_Size = Max_File_Size; // not whole
        S.downloads().Download_Body_Done(Sock_Index);
        return;
    }
    QString why;
    if (!Ensure_File_Open(S, *this, &why)) {
        Write_Failed(S, *this, why, File_Access_Error);
        return;
    }
    // Each arrival is written at once and the buffer emptied.
    if (!Take_Body(S, *this, Byters.data(), Byters.size()))
        return;
    Byters.clear();
    Buffer_Contains_Bytes = false;
    // 4 to 8.
    Refresh_Progress(S, *this);
    Finish_If_Whole(S, *this);
}

void Downloads::Download_Remote_Close(int i)
{
    if (!S.connections().Has_Rec(i) || !Is_Running_Download(S.connections().Rec(i)))
        return;
    // Bytes that came in just before the close still belong to the file.
    if (const qint64 left = S.Socks.Bytes_Available(i); left > 0) {
        const QByteArray rest = S.Socks.Read_Bytes(i, left);
        S.Stats.Add_Bytes_In(double(rest.size()));
        Sockets& r = S.connections().Rec(i);
        r.Byters.append(rest);
        r.Buffer_Contains_Bytes = r.Byters.size() > 0;
        Download_Reply_Header(i);
        if (!Is_Running_Download(S.connections().Rec(i)))
            return; // the last bytes ended it already
    }
    if (Dial_Again_Between_Parts(S, S.connections().Rec(i)))
        return;
    S.connections().Rec(i).Transfer.Keep_Alive = false; // a body cut short is not followed on this connection
    Download_Body_Done(i);
}

void Downloads::Download_Body_Done(int i)
{
    Sockets& r = S.connections().Rec(i);
    const QString key = r.Sock_List_Key;
    // Only a body that reached its announced length is complete; one cut
    // short keeps its partial file and reads as interrupted, to be resumed.
    const bool whole = r.Negotiated && !r.Transfer.Download_Refused && double(r.TotalSent) >= r.Transfer.Trans_File_Size;
    const bool refused = r.Transfer.Download_Refused;
    const auto file = S.downloads().store().Download_Files.constFind(key);
    // A part that ends before its file does: the rest is asked for at once,
    // on the same connection when its source keeps it, else on a new one.
    const bool rest_to_ask =
        whole && file != S.downloads().store().Download_Files.cend() && file->total >= 0 && r.TotalSent < file->total;
    if (rest_to_ask && r.Transfer.Keep_Alive && !paused_ && S.Socks.Is_Open(i) && lv_Download.Find(key) != 0) {
        Ask_Next_Part(S, r);
        return;
    }
    r.Close_Trans_File();
    const bool to_verify =
        whole && !rest_to_ask && file != S.downloads().store().Download_Files.cend() && !file->sha1.isEmpty();
    QString why;
    if (r.Transfer.Download_Refused)
        lv_Download.Set_Sub(key, Col_Status, QStringLiteral("Error: ") + r.Transfer.Refused_Reply);
    else if (!whole || rest_to_ask)
        lv_Download.Set_Sub(key, Col_Status,
                            Interrupted_Status(QFileInfo(S.downloads().store().Part_Path(key)).size()));
    else if (to_verify)
        lv_Download.Set_Sub(key, Col_Status, QStringLiteral("Verifying SHA-1"));
    else if (!S.downloads().store().Finish_Download_File(key, &why))
        lv_Download.Set_Sub(key, Col_Status, QStringLiteral("Error: ") + why);
    else if (S.C.chk_AutoClearDownload)
        lv_Download.Remove(key);
    else
        lv_Download.Set_Sub(key, Col_Status, Complete_Status);
    S.downloads().store().Set_Download_Slot(key, -1);
    const bool finished = !r.Transfer.Download_Refused && !to_verify && !rest_to_ask;
    const bool complete = whole && why.isEmpty() && !to_verify && !rest_to_ask;
    const QString path = S.downloads().store().Download_Path(key);
    if (complete)
        S.downloads().store().Forget_Download_File(key);
    --Downloads_Running;
    r.Kill_Me();
    if (finished)
        Q_EMIT S.Download_Finished(key, path, complete);
    if (to_verify)
        Verify_Download(key);
    if (rest_to_ask)
        Wait_For_Retry(key, 0);
    else if (refused || !whole)
        Try_Next_Source(key); // the bytes so far are of the same content: the next source goes on from them
    Flood_DL_From_Queue();
    S.Changed();
}

void Downloads::Download_Error(int i, int number, const QString& description)
{
    if (!S.connections().Has_Rec(i) || !Is_Running_Download(S.connections().Rec(i)))
        return;
    if (number == Sock_Error::Would_Block)
        return;
    Sockets& r = S.connections().Rec(i);
    if (Dial_Again_Between_Parts(S, r))
        return;
    if (number == Sock_Error::Network_Unreachable || number == Sock_Error::Timed_Out ||
        number == Sock_Error::Connection_Refused || number == Sock_Error::Host_Unreachable) {
        // The other side cannot be reached: ask it to connect to us instead.
        // The push request takes the slot again.
        r.Close_Trans_File();
        r.Negotiated = false;
        r.Kill_Me();
        --Downloads_Running;
        S.originating().Send_Push_Request(r.Sock_List_Key);
        S.Changed();
        return;
    }
    const QString key = r.Sock_List_Key;
    End_Download(S, r,
                 QStringLiteral("Error(") + QString::number(r.TotalSent) + QStringLiteral(") ") + description + u' ' +
                     QString::number(number));
    Try_Next_Source(key);
}

void Downloads::Download_Overflow(int i)
{
    if (!S.connections().Has_Rec(i) || !Is_Running_Download(S.connections().Rec(i)))
        return;
    Sockets& r = S.connections().Rec(i);
    End_Download(S, r, QStringLiteral("Error(") + QString::number(r.TotalSent) + QStringLiteral(") Buffer full"));
}

void Downloads::Resume_Download(const QString& key)
{
    Guarded(S, "Resume_Download", [&] {
        // A complete file has nothing left to fetch. A row that a pause
        // stopped may be started on its own, the user's word going before the
        // pause.
        const int row = lv_Download.Find(key);
        if (row == 0)
            return;
        // A row waiting for its source's time is asked at once: the user's
        // word goes before the wait, as before a busy hit's.
        if (S.downloads().store().Download_Files.value(key).retry_at >= 0 &&
            S.downloads().store().Download_Slot(key) < 0) {
            S.downloads().store().Download_Files[key].retry_at = -1;
            Start_Download(lv_Download.Text(row), lv_Download.Value(row), lv_Download.Sub(row, Col_Location), true);
            return;
        }
        const QString status = lv_Download.Sub(row, Col_Status);
        if ((!Is_Finished_Download(status) && !Is_Paused_Download(status)) || Is_Complete_Download(status))
            return;
        // At once, whatever the number of running downloads.
        Start_Download(lv_Download.Text(row), 999, lv_Download.Sub(row, Col_Location), true);
    });
}

void Downloads::Abort_Download(const QString& key)
{
    Guarded(S, "Abort_Download", [&] {
        const int row = lv_Download.Find(key);
        if (row == 0 || Is_Finished_Download(lv_Download.Sub(row, Col_Status)) ||
            lv_Download.Sub(row, Col_Status) == QLatin1String("Verifying SHA-1"))
            return;
        if (S.downloads().store().Download_Files.value(key).retry_at >= 0) {
            // Waiting for a busy source: no connection and no slot to give back.
            S.downloads().store().Download_Files[key].retry_at = -1;
            lv_Download.Set_Sub(key, Col_Status, QStringLiteral("Error-Aborted(0)"));
            S.Changed();
            return;
        }
        // A paused row holds no slot: it only stops waiting for the resume.
        const qint64 present = Is_Paused_Download(lv_Download.Sub(row, Col_Status))
                                   ? QFileInfo(S.downloads().store().Part_Path(key)).size()
                                   : Stop_Running(key);
        lv_Download.Set_Sub(key, Col_Status, QStringLiteral("Error-Aborted(") + QString::number(present) + u')');
        Flood_DL_From_Queue();
        S.Changed();
    });
}

qint64 Downloads::Stop_Running(const QString& key)
{
    qint64 present = 0;
    // Only the connection that still carries this download is closed; a slot
    // taken over by another connection is left alone.
    if (const int n = S.downloads().store().Download_Slot(key);
        n >= 0 && n <= S.connections().Max_Sock && S.connections().Has_Rec(n)) {
        Sockets& r = S.connections().Rec(n);
        if (Is_Running_Download(r) && r.Sock_List_Key == key) {
            present = r.TotalSent;
            S.Socks.Disconnect(n);
            r.Close_Trans_File();
            r.Negotiated = false;
            r.Kill_Me();
        }
    }
    S.downloads().store().Set_Download_Slot(key, -1);
    --Downloads_Running;
    return present;
}

void Downloads::Set_Paused(bool on)
{
    if (on == paused_)
        return;
    paused_ = on;
    QStringList keys;
    for (int row = 1; row <= lv_Download.Count(); ++row)
        keys << lv_Download.Key(row);
    for (const QString& key : keys) {
        const QString status = lv_Download.Sub(key, Col_Status);
        if (on && !Is_Finished_Download(status) && !Is_Paused_Download(status)) {
            Stop_Running(key);
            // The partial file is what the resume goes on from, whatever the
            // connection had counted.
            lv_Download.Set_Sub(key, Col_Status, Paused_Status(QFileInfo(S.downloads().store().Part_Path(key)).size()));
        } else if (!on && Is_Paused_Download(status)) {
            Resume_Download(key);
        }
    }
    Flood_DL_From_Queue();
}

void Downloads::Clear_Download()
{
    Guarded(S, "Clear_Download", [&] {
        for (int row = lv_Download.Count(); row >= 1; --row)
            if (Is_Finished_Download(lv_Download.Sub(row, Col_Status))) {
                const QString name = lv_Download.Key(row);
                lv_Download.Remove_At(row);
                S.downloads().store().Forget_Download_File(name);
            }
        S.Changed();
    });
}

void Downloads::Abort_Selected_Downloads()
{
    for (const QString& key : lv_Download.Get_Listview_Selected_Keys())
        Abort_Download(key);
}

void Downloads::Resume_Selected_Downloads()
{
    for (const QString& key : lv_Download.Get_Listview_Selected_Keys())
        Resume_Download(key);
}

void Downloads::Remove_Selected_Downloads()
{
    for (const QString& key : lv_Download.Get_Listview_Selected_Keys()) {
        Abort_Download(key); // a running download stops first; a finished one is left as it is
        lv_Download.Remove(key);
    }
    S.Changed();
}

void Downloads::Open_Focused_Download()
{
    if (const int row = lv_Download.Focused(); row != 0)
        S.prompts().Open_With_Shell(S.downloads().store().Download_Path(lv_Download.Text(row)));
}

void Downloads::Open_Download_Folder()
{
    S.prompts().Open_With_Shell(S.C.Save_Path);
}

} // namespace qv
