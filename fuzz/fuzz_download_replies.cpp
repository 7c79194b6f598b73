// Several replies on one download's connection, as a source that keeps it
// open sends them, each to a request from the bytes the file then holds; a
// download that ended is started again on the same partial file. The
// segments are split at the bytes FF FE FD; the first byte picks the arrival
// size, the second whether the file's size is known.
#include "fuzz_support.h"

#include "transfers/download_source.h"
#include "transfers/format.h"

namespace {

constexpr char Separator[] = "\xff\xfe\xfd";
const QByteArray Sha1 = QByteArray("AAAABBBBCCCCDDDDEEEEFFFFGGGGHHHH");

void Start(qv::Servent& s, const QString& name, const QString& location, bool fresh)
{
    using namespace qv;
    Sockets& r = fuzz::Fresh_Record(s, Type_Download, false);
    s.downloads().lv_Download.Add_Top(name, name);
    s.downloads().lv_Download.Set_Sub(1, Col_Size, QStringLiteral("999"));
    s.downloads().lv_Download.Set_Sub(1, Col_Status, QStringLiteral("Requesting"));
    s.downloads().lv_Download.Set_Sub(1, Col_Location, location);
    r.Sock_List_Key = name;
    r.Transfer.Trans_File_Size = 999;
    if (fresh)
        r.TotalSent = 0;
    s.downloads().store().Set_Download_Slot(name, 0);
    s.downloads().Downloads_Running = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    if (size < 2)
        return 0;
    Servent& s = fuzz::Fuzz_Servent();
    const QString name = QStringLiteral("fuzzed.bin");
    s.downloads().store().Download_Files.clear();
    // No content to check once whole: the check would start a thread.
    Download_File& file = s.downloads().store().Claim_Download_File(name);
    file.total = data[1] % 2 ? qint64(data[1]) * 37 : -1;
    QFile::remove(s.downloads().store().Part_Path(name));
    const QString location = QStringLiteral("1.2.3.4:6346:1:0123456789ABCDEF0123456789ABCDEF:") + Direct_Source +
                             Source_Tags(true, Sha1);
    Start(s, name, location, true);
    const uint8_t first = data[0];
    const QByteArray input(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    QList<QByteArray> segments;
    for (qsizetype at = 0;;) {
        const qsizetype next = input.indexOf(Separator, at);
        segments.append(input.mid(at, next < 0 ? -1 : next - at));
        if (next < 0)
            break;
        at = next + 3;
    }
    for (const QByteArray& segment : segments) {
        Sockets& r = s.connections().Rec(0);
        if (!r.In_Use || r.Connection_Type != Type_Download || s.downloads().Downloads_Running == 0) {
            s.downloads().store().Download_Files[name].retry_at = -1;
            Start(s, name, location, false);
        } else {
            // The next request on the same connection.
            r.Negotiated = false;
            r.Transfer.Download_Refused = false;
            r.Byters.clear();
        }
        QByteArray arrival;
        arrival.append(char(first));
        arrival.append(segment.data(), segment.size());
        fuzz::In_Pieces(reinterpret_cast<const uint8_t*>(arrival.constData()), size_t(arrival.size()),
                        [&](const QByteArray& piece) {
                            if (s.connections().Rec(0).In_Use && s.connections().Rec(0).Connection_Type == Type_Download)
                                s.connections().Rec(0).Receive_Bytes(piece);
                        });
        s.downloads().Check_Deadlines();
    }
    fuzz::Reset(s);
    // A download asked again "at once" posted its start: it is never run
    // here (it would dial the address of the location).
    QCoreApplication::removePostedEvents(nullptr);
    return 0;
}
