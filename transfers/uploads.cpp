// Upload requests: the upload limit, the file lookup with its name check, the
// range, the reply header, and the web page of shared files. The file itself
// is streamed by the upload timer (upload_stream.cpp).
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "transfers/format.h"
#include "transfers/http11_fields.h"
#include "transfers/web_page.h"

#include <algorithm>

namespace qv {

namespace {

const QByteArray Limit_Reply = "HTTP 404\r\n\r\nMaximum Uploads Reached\r\n\r\n";
const QByteArray Not_Found_Reply = "HTTP 404\r\nFile Not Found\r\n\r\n";

// A range start far beyond any file is held as this.
constexpr double Max_Range_Start = 9.0e15;

// Writes a reply, closes the connection (queued bytes still go out) and frees
// the record. Uploads_Running and Active_Uploads are not touched.
void Reply_And_Close(Servent& S, int i, const QByteArray& reply)
{
    S.Socks.Send_Text(i, reply);
    S.Stats.Add_Bytes_Out(double(reply.size()));
    S.Socks.Disconnect(i);
    S.Rec(i).Kill_Me();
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
    return std::clamp(Round_Half_Even(start), 0.0, Max_Range_Start);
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

} // namespace

void Servent::Do_Upload(const QString& Request_String, int Socket_Number)
{
    const int i = Socket_Number;
    // The limit comes first, for file and page requests alike.
    if (Val(C.txt_MaxUL) <= Uploads_Running) {
        Reply_And_Close(*this, i, Limit_Reply);
        return;
    }
    Sockets& r = Rec(i);
    // The request is answered here; its bytes are consumed.
    r.Byters.clear();
    r.Buffer_Contains_Bytes = false;

    // GET /get/INDEX/NAME HTTP/1.0 splits at "/" into "GET ", "get", INDEX, "NAME HTTP", "1.0".
    const QStringList lines = Request_String.split(QStringLiteral("\r\n"));
    const QStringList parts = lines.value(0).split(u'/');
    if (parts.size() < 2 || (parts.size() == 2 && parts[1].trimmed().isEmpty())) {
        Reply_And_Close(*this, i, Not_Found_Reply); // no path to answer
        return;
    }
    // GET / HTTP/1.0: the web page.
    if (parts[1].trimmed() == QLatin1String("HTTP")) {
        Reply_And_Close(*this, i, Web_Page_Reply(Library, C.chk_Enable_Server));
        return;
    }
    // 1 to 4.4. The entry, and its name: an index learnt before a rescan
    // that now names another file is refused.
    const Shared_File* entry = Library.Item(parts.value(2));
    if (!entry || !Names_File(Requested_Name(parts.value(3)), entry->File_Name)) {
        Reply_And_Close(*this, i, Not_Found_Reply);
        return;
    }
    const QString file_name = entry->File_Name;
    const QString file_path = entry->File_Path;
    const double file_size = entry->File_Size;

    const double start = Range_Start(lines);
    Socks.Set_Transfer_Mode(i, true);

    // The key: the tick and the name, made unique should two requests for
    // one file arrive in the same millisecond.
    qint64 tick = Tick();
    QString key = QString::number(tick) + file_name;
    while (lv_Upload.Contains(key) || Active_Uploads.contains(key))
        key = QString::number(++tick) + file_name;
    r.Trans_Start = qint64(start);
    r.Sock_List_Key = key;
    r.Trans_FileName = file_path;

    // 8 to 4.10.
    lv_Upload.Add_Top(key, file_name);
    lv_Upload.Set_Sub(key, 1, Socks.Peer_Address(i));
    lv_Upload.Set_Sub(key, Col_Status, QStringLiteral("Initiating"));
    lv_Upload.Set_Sub(key, Col_Up_Size, Dec(file_size));
    lv_Upload.Set_Sub(key, Col_Socket, QString::number(i));
    const QByteArray header = Reply_Header(start, file_size);
    Socks.Send_Text(i, header);
    Stats.Add_Bytes_Out(double(header.size()));
    lv_Upload.Set_Sub(key, Col_Status, QStringLiteral("Sending"));

    // A file that will not open still gets its header; the timer tries again.
    r.Open_Trans_File(file_path, false);

    // 12 to 4.14.
    r.Connection_Type = Type_Upload;
    r.StartTime = qint32(Tick());
    r.Trans_File_Size = file_size;
    r.TotalSent = start > 0 ? qint64(start) : 0;
    Active_Uploads.push_back(key);
    ++Uploads_Running;
    if (!tmr_Upload.isActive())
        tmr_Upload.start();
    Changed();
}

} // namespace qv
