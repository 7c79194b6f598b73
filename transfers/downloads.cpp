// The download queue and the start of a download: the queue rows, the start
// procedure (direct connection or push request), the local file, the download
// request, the answer to our push (GIV), and the queue's actions.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "library/urn.h"
#include "transfers/download_source.h"
#include "transfers/download_steps.h"
#include "transfers/format.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace qv {

namespace {

const QString Connecting = QStringLiteral("Connecting");
const QString Requesting_Push = QStringLiteral("Requesting Push");
const QString Got_Push_Response = QStringLiteral("Got Push Response");

// Error numbers shown by "Error in Start Download": the file cannot be
// opened, or no connection slot can be had.
constexpr int File_Access_Error = 75;
constexpr int No_Slot_Error = Sock_Error::No_Buffer_Space;

// Sizes from a hit; the seed's placeholder for a size it does not know
// (a resumed row, a download of the state file) is no size.
constexpr double Unknown_Size = 999;

const QString No_Folder = QStringLiteral("No download folder is set");

// A start that failed after its row was filled: the row holds no download
// slot, so it reads as a failed download, which can be resumed or cleared but
// never gives back a slot it did not take.
void Start_Failed(Servent& S, const QString& name, int number, const QString& description)
{
    S.downloads().lv_Download.Set_Sub(name, Col_Status, QStringLiteral("Error: ") + description);
    S.downloads().store().Set_Download_Slot(name, -1);
    S.Changed();
    S.prompts().Message_Box(QStringLiteral("Error in Start Download ") + QString::number(number) + u' ' + description +
                                (number == File_Access_Error ? Folder_Advice(S.C.Save_Path) : QString()),
                            QStringLiteral("Start Download Error"));
}

} // namespace

void Downloads::Queue_Download(const QString& D_File_Name, double D_File_Size, const QString& D_Info)
{
    // A name already queued keeps its row; size and location are replaced.
    // The download's file name is chosen now, so that the state file keeps it.
    lv_Download_Queue.Add_End(D_File_Name, D_File_Name);
    Download_File& file = S.downloads().store().Claim_Download_File(D_File_Name, Parse_Download_Source(D_Info).sha1);
    if (D_File_Size != Unknown_Size && D_File_Size > 0)
        file.total = qint64(D_File_Size);
    lv_Download_Queue.Set_Sub(D_File_Name, 1, Dec(D_File_Size));
    lv_Download_Queue.Set_Sub(D_File_Name, 2, D_Info);
    lv_Download_Queue.Set_Value(D_File_Name, D_File_Size);
    Flood_DL_From_Queue();
}

void Downloads::Flood_DL_From_Queue()
{
    // The bottom row goes first. Every pass removes a row, so the loop ends
    // even when a start takes no slot. A pause holds the whole queue.
    while (!paused_ && Downloads_Running < maxdl && lv_Download_Queue.Count() > 0) {
        const int last = lv_Download_Queue.Count();
        const QString name = lv_Download_Queue.Text(last);
        const double size = lv_Download_Queue.Value(last);
        const QString info = lv_Download_Queue.Sub(last, 2);
        lv_Download_Queue.Remove_At(last);
        Start_Download(name, size, info, false);
    }
    S.Changed();
}

void Downloads::Start_Download(const QString& D_File_Name, double D_File_Size, const QString& D_Info, bool Resuming)
{
    // The row: a new one on top, or the finished row of a resume.
    if (!Resuming && !lv_Download.Add_Top(D_File_Name, D_File_Name)) {
        S.prompts().Message_Box(QStringLiteral("This file is already in the download area, only one file with the same "
                                               "name maybe downloaded at the same time."),
                                QStringLiteral("Duplicate Download File"));
        return;
    }
    lv_Download.Set_Sub(D_File_Name, Col_Size, Dec(D_File_Size));
    lv_Download.Set_Value(D_File_Name, D_File_Size);
    lv_Download.Set_Sub(D_File_Name, Col_Status, Connecting);
    lv_Download.Set_Sub(D_File_Name, Col_Location, D_Info);
    const Download_Source loc = Parse_Download_Source(D_Info);
    Download_File& file = S.downloads().store().Claim_Download_File(D_File_Name, loc.sha1);
    file.retry_at = -1;

    switch (How_To_Start(loc, Resuming)) {
    case Source_Start::Wait: Wait_For_Retry(D_File_Name, Busy_Source_Wait_Seconds); return;
    case Source_Start::Push:
        S.originating().Send_Push_Request(D_File_Name);
        S.Changed();
        return;
    case Source_Start::Dial: break;
    }

    // A connection record.
    const int n = S.connections().Get_New_Socket();
    if (n < 0) {
        Start_Failed(S, D_File_Name, No_Slot_Error, QStringLiteral("No connection slot is free"));
        return;
    }
    Sockets& r = S.connections().Rec(n);
    r.Transfer.Trans_File_ID = Val(loc.index);
    r.Sock_List_Key = D_File_Name;
    r.Transfer.Trans_File_Size = D_File_Size;
    r.Sock_Index = n;
    r.Transfer.Trans_ClientID = loc.id;
    r.Connection_Type = Type_Download;
    r.Negotiated = false;
    r.TotalSent = 0;
    r.Transfer.Trans_Start = 0;
    r.Transfer.Download_Refused = false;
    r.Transfer.Refused_Reply.clear();

    // The local file is the download's own; it is created only when the
    // reply says the body comes, and the length of what it holds decides
    // where the transfer resumes.
    if (S.downloads().store().Download_Folder().isEmpty()) {
        r.Kill_Me();
        Start_Failed(S, D_File_Name, File_Access_Error, No_Folder);
        return;
    }
    S.downloads().store().Set_Download_Slot(D_File_Name, n);

    // The slot is taken; the connected event sends the request.
    ++Downloads_Running;
    r.Transfer.Body_Bytes = 0;
    reception::Enter_Stage(S, r, reception::Stage_Connecting);
    S.Socks.Connect(n, loc.address, int(Val(loc.port)), false);
    S.Changed();
}

QByteArray Downloads::Download_Request(int i, bool push) const
{
    if (!S.connections().Has_Rec(i))
        return {};
    const Sockets& r = *S.connections().Socket_Records[size_t(i)];
    const qint64 length = QFileInfo(S.downloads().store().Part_Path(r.Sock_List_Key)).size();
    const Download_Source source = Parse_Download_Source(lv_Download.Sub(r.Sock_List_Key, Col_Location));
    if (!Asks_Http11(source)) {
        // The name goes out as the offering servent sent it, blanks and all, in
        // the one byte form of names on the wire.
        return "GET /get/" + To_Wire(Dec(r.Transfer.Trans_File_ID)) + '/' + Name_To_Wire(r.Sock_List_Key) + " HTTP/1.0\r\n" +
               (push ? "User-Agent: Gnutella\r\n" : "User-Agent: Quorvane\r\n") +
               "Range: bytes=" + QByteArray::number(length) + "-\r\n\r\n";
    }
    // A servent of today: by content while it knows the file by it, else by
    // index with the content named; a part of the file at a time.
    const auto file = S.downloads().store().Download_Files.constFind(r.Sock_List_Key);
    const bool by_content =
        !source.sha1.isEmpty() && (file == S.downloads().store().Download_Files.cend() || !file->by_index);
    const QByteArray urn = "urn:sha1:" + source.sha1;
    QByteArray request = by_content ? "GET /uri-res/N2R?" + urn
                                    : "GET /get/" + To_Wire(Dec(r.Transfer.Trans_File_ID)) + '/' +
                                          QUrl::toPercentEncoding(r.Sock_List_Key, "!$&'()*+,;=:@");
    request +=
        " HTTP/1.1\r\nHost: " + To_Wire(source.address) + ':' + To_Wire(source.port) + "\r\nUser-Agent: Quorvane\r\n";
    if (!by_content && !source.sha1.isEmpty())
        request += "X-Gnutella-Content-URN: " + urn + "\r\n";
    // Of a file of known size, a closed part from the bytes on disk; the
    // connection is kept for the next part, and let go with the last one.
    // Without a size the rest is asked, as one body that ends the exchange.
    const qint64 total = file != S.downloads().store().Download_Files.cend() ? file->total : -1;
    const qint64 end = total > length ? std::min(total, length + reception::Range_Chunk) : -1;
    if (end > 0)
        request += "Range: bytes=" + QByteArray::number(length) + '-' + QByteArray::number(end - 1) + "\r\n";
    else if (length > 0)
        request += "Range: bytes=" + QByteArray::number(length) + "-\r\n";
    if (end < 0 || end == total)
        request += "Connection: close\r\n";
    return request + "\r\n";
}

void Downloads::Push_Download_Giv(int i, const QString& T)
{
    Sockets& r = S.connections().Rec(i);
    r.Connection_Type = Type_Download;

    // "GIV " index ":" servent identifier "/" name, up to the line end.
    const qsizetype lf = T.indexOf(u'\n');
    QString line = lf >= 0 ? T.left(lf) : T;
    if (line.endsWith(u'\r'))
        line.chop(1);
    const qsizetype slash = line.indexOf(u'/');
    const QString name = slash >= 0 ? Name_From_Wire(line.mid(slash + 1).toLatin1()) : QString();
    const QString head = slash >= 0 ? line.left(slash).mid(4) : QString();
    const qsizetype colon = head.indexOf(u':');
    const QString index = colon >= 0 ? head.left(colon) : head;
    const QString id = colon >= 0 ? head.mid(colon + 1) : QString();
    r.Byters.clear();
    r.Buffer_Contains_Bytes = false;

    // Only a download that waits for its push takes the connection; any
    // other name, or a second GIV for the same download, is dropped.
    const int row = slash >= 0 ? lv_Download.Find(name) : 0;
    if (row == 0 || S.downloads().store().Download_Slot(name) >= 0 ||
        lv_Download.Sub(row, Col_Status) != Requesting_Push) {
        r.Kill_Me();
        return;
    }

    // The record.
    r.Transfer.Trans_File_ID = Val(index);
    r.Sock_List_Key = name;
    r.Transfer.Trans_File_Size = lv_Download.Value(row);
    r.Transfer.Trans_ClientID = id;
    r.StartTime = qint32(S.Tick());
    r.Negotiated = false;
    r.Transfer.Trans_Start = 0;
    r.Transfer.Download_Refused = false;
    r.Transfer.Refused_Reply.clear();

    // Without a folder the download ends here and gives back the slot its
    // push request took. The file itself waits for the reply.
    if (S.downloads().store().Download_Folder().isEmpty()) {
        lv_Download.Set_Sub(name, Col_Status, QStringLiteral("Error(0) ") + No_Folder);
        --Downloads_Running;
        r.Kill_Me();
        Flood_DL_From_Queue();
        S.prompts().Message_Box(No_Folder + QStringLiteral(" in download file write ") +
                                QString::number(File_Access_Error) + Folder_Advice(S.C.Save_Path));
        return;
    }
    r.TotalSent = QFileInfo(S.downloads().store().Part_Path(name)).size();

    // The row names its connection at once, so an abort reaches it.
    S.downloads().store().Set_Download_Slot(name, i);
    lv_Download.Set_Sub(name, Col_Status, Got_Push_Response);
    const QByteArray request = Download_Request(i, true);
    S.Socks.Send_Text(i, request);
    S.Stats.Add_Bytes_Out(double(request.size()));
    reception::Enter_Stage(S, r, reception::Stage_Head);
    // Downloads_Running stays: the push request took the slot.
    S.Changed();
}

bool Downloads::Await_Push(const QString& D_File_Name, QString& file_index, QString& servent_id)
{
    const int r = lv_Download.Find(D_File_Name);
    if (r == 0)
        return false;
    // A push request holds a download slot like a direct download.
    if (lv_Download.Sub(r, Col_Status) != Requesting_Push)
        ++Downloads_Running;
    // Location: address:port:file index:servent identifier:connection.
    const QStringList info = lv_Download.Sub(r, Col_Location).split(u':');
    file_index = info.value(2);
    servent_id = info.value(3);
    lv_Download.Set_Sub(r, Col_Status, Requesting_Push);
    store().Set_Download_Slot(D_File_Name, -1);
    return true;
}

QStringList Downloads::Awaiting_Push() const
{
    QStringList waiting;
    for (int r = 1; r <= lv_Download.Count(); ++r)
        if (lv_Download.Sub(r, Col_Status) == Requesting_Push)
            waiting.push_back(lv_Download.Text(r));
    return waiting;
}

void Downloads::Set_txt_MaxDL(const QString& text)
{
    S.C.txt_MaxDL = text;
    if (!Box_Number(text, maxdl))
        return;
    S.settings.maxdl = maxdl;
    Flood_DL_From_Queue();
}

void Downloads::Remove_Queue_Selected()
{
    for (const QString& key : lv_Download_Queue.Get_Listview_Selected_Keys()) {
        lv_Download_Queue.Remove(key);
        S.downloads().store().Forget_Download_File(key);
    }
    S.Changed();
}

void Downloads::Queue_Key(int key, bool shift)
{
    ListTable& q = lv_Download_Queue;
    const int row = Selected_Row(q);
    if (row == 0)
        return;
    if (shift && key == Qt::Key_Up) {
        if (row > 1) {
            q.Move(row, row - 1); // the row keeps its selection
            q.Set_Focused(row - 1);
        }
    } else if (shift && key == Qt::Key_Down) {
        if (row < q.Count()) {
            q.Move(row, row + 1);
            q.Set_Focused(row + 1);
        }
    } else if (!shift && key == Qt::Key_Delete) {
        const QString name = q.Key(row);
        q.Remove_At(row);
        S.downloads().store().Forget_Download_File(name);
        q.Clear_Selection();
    }
    S.Changed();
}

void Downloads::Set_chk_AutoClearDownload(bool on)
{
    S.C.chk_AutoClearDownload = on;
}

} // namespace qv
