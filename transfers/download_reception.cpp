// Download reception: the reply header, the body written to the local file
// with the row's progress, every end of a download (the other side closes, a
// socket error, an overflow, the user's abort), resume and clear.
//
// A download holds one slot of Downloads_Running from its start to its end;
// each end below gives it back exactly once, and only while the record is
// still that running download.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "transfers/download_source.h"
#include "transfers/download_steps.h"
#include "transfers/format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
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
    QString why;
    int number = File_Access_Error;
    const qint64 body = r.Byters.size() - body_at;
    if (body > 0 && !Write_Body(r, r.Byters.data() + body_at, body, &why, &number)) {
        Write_Failed(S, r, why, number);
        return;
    }
    if (body > 0)
        S.downloads().store().Disk_Full_Told = false;
    Clear_Buffer(r);
    S.Changed();
    Finish_If_Whole(S, r);
}

} // namespace reception

namespace {

using namespace reception;

// The number at the start of a text after blanks; -1 when there is none.
qint64 Leading_Number(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype k = 0;
    while (k < t.size() && t[k].isDigit() && t[k].unicode() < 128)
        ++k;
    if (k == 0 || k > 15)
        return -1;
    return t.left(k).toLongLong();
}

// What the size headers of a "200 OK" reply announce.
struct Reply_Size {
    bool found = false;      // a length or a range header
    bool ranged = false;     // a range header: the body starts at range_start
    qint64 range_start = -1; // -1 when the range's start cannot be read
    double size = 0;         // the whole file's size
};

// The header text up to its line end, from just after a header name.
QString Header_Value(const QString& header, const QString& lower, const QString& name)
{
    const qsizetype at = lower.indexOf(name);
    if (at < 0)
        return {};
    const qsizetype from = at + name.size();
    qsizetype end = header.indexOf(QLatin1String("\r\n"), from);
    if (end < 0)
        end = header.size();
    return header.mid(from, end - from);
}

Reply_Size Read_Reply_Size(const QString& header)
{
    Reply_Size out;
    const QString lower = header.toLower();
    const bool has_length = lower.contains(QLatin1String("content-length:"));
    const bool has_range = lower.contains(QLatin1String("content-range:"));
    if (has_range) {
        // "bytes=500-1499/1500" (our own servents) or "bytes 500-1499/1500". The
        // whole size follows the "/"; a length header beside it is only the
        // length of this part.
        const QString value = Header_Value(header, lower, QStringLiteral("content-range:"));
        const qsizetype slash = value.indexOf(u'/');
        QString first = value.trimmed();
        if (first.startsWith(QLatin1String("bytes"), Qt::CaseInsensitive))
            first = first.mid(5);
        while (!first.isEmpty() && (first[0] == u'=' || first[0] == u' '))
            first.remove(0, 1);
        out.found = true;
        out.ranged = true;
        out.range_start = first.contains(u'-') ? Leading_Number(first.left(first.indexOf(u'-'))) : -1;
        if (slash >= 0 && Is_Numeric(value.mid(slash + 1))) {
            out.size = Val(value.mid(slash + 1));
        } else if (has_length && out.range_start >= 0) {
            // No whole size ("*"): the part's length after its start.
            out.size = double(out.range_start) + Val(Header_Value(header, lower, QStringLiteral("content-length:")));
        } else {
            out.found = false; // a part of a file of unknown size
        }
    } else if (has_length) {
        out.found = true;
        out.size = Val(Header_Value(header, lower, QStringLiteral("content-length:")));
    }
    out.size = std::clamp(out.size, 0.0, Max_File_Size);
    return out;
}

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

// The "200 OK" step: the size, the offset the body starts at, and the body
// bytes that came with the header.
void Accept_Reply(Servent& S, int i, const QString& header, qsizetype body_at)
{
    Sockets& r = S.connections().Rec(i);
    if (!Take_Reply_Slot(S, r, i))
        return;
    const QString key = r.Sock_List_Key;
    const int row = S.downloads().lv_Download.Find(key);
    const qint64 local_length = r.Transfer.Trans_File->size();
    if (r.TotalSent == 0)
        r.TotalSent = local_length;

    const Reply_Size announced = Read_Reply_Size(header);
    if (!announced.found || (announced.ranged && announced.range_start > local_length)) {
        // Neither size header, or a part that would leave a hole in the file.
        const QString text = header;
        End_Download(S, r, QStringLiteral("Error: ") + text);
        S.prompts().Message_Box(QStringLiteral("Bad download string: ") + text);
        return;
    }

    qint64 offset = r.TotalSent;
    if (announced.ranged && announced.range_start >= 0) {
        offset = announced.range_start; // the part starts where the other side says
    } else if (!announced.ranged && offset > 0) {
        // A length and no range to a request from an offset: the other side
        // sends the whole file, so the file starts again from its first byte.
        offset = 0;
        r.Transfer.Trans_File->resize(0);
    }
    r.Transfer.Trans_Start = offset;
    r.TotalSent = offset;
    r.Transfer.Trans_File_Size = announced.size;
    r.Transfer.Keep_Alive = false; // the whole file, or its whole rest: nothing is asked after it
    S.downloads().store().Download_Files[key].total = qint64(announced.size); // the server's word over the hit's
    S.downloads().lv_Download.Set_Sub(row, Col_Size, Dec(announced.size));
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
    const qsizetype end = view.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    r.Negotiated = true;
    const QString header = From_Wire(view.constData(), end);
    const qsizetype body_at = end + 4;
    http::Reply reply;
    const bool parsed = http::Parse_Reply(view.first(body_at), reply) == http::Parse_Result::Complete;
    if (parsed && reply.status == 206) {
        Accept_Part(S, i, reply, body_at);
        return;
    }
    if (parsed &&
        (Wait_When_Told(S, r, reply, header) || Ask_By_Index_After(S, r, reply) || Whole_Already(S, r, reply)))
        return;

    if (header.contains(QLatin1String("200 OK"))) {
        Accept_Reply(S, i, header, body_at);
        return;
    }
    if (header.contains(QLatin1String("404"))) {
        const qsizetype eol = header.indexOf(QLatin1String("\r\n"));
        const QString key = r.Sock_List_Key;
        End_Download(S, r, QStringLiteral("Error: ") + (eol >= 0 ? header.left(eol) : header));
        Try_Next_Source(key);
        return;
    }
    // A busy or refused reply: the connection stays open until the other
    // side closes it or the user aborts, and nothing it sends is written.
    r.Current = QStringLiteral("Negotiate Download");
    r.Sock_State = true;
    r.Transfer.Download_Refused = true;
    const qsizetype eol = header.indexOf(QLatin1String("\r\n"));
    r.Transfer.Refused_Reply = eol >= 0 ? header.left(eol) : header;
    Clear_Buffer(r);
}

void Sockets::Put_Download_Bytes_InFile()
{
    if (Transfer.Download_Refused) {
        Byters.clear();
        Buffer_Contains_Bytes = false;
        return;
    }
    // A file found closed is opened again and written at its end.
    QString why;
    if (!Ensure_File_Open(S, *this, &why)) {
        Write_Failed(S, *this, why, File_Access_Error);
        return;
    }
    // Each arrival is written at once and the buffer emptied.
    int number = File_Access_Error;
    if (!Write_Body(*this, Byters.data(), Byters.size(), &why, &number)) {
        Write_Failed(S, *this, why, number);
        return;
    }
    S.downloads().store().Disk_Full_Told = false;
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
