// The push handler: a push naming this servent opens a connection to the
// requester and offers the file with a GIV line; a push naming another
// servent goes back along the connection its query hits came in on.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "protocol/descriptor.h"

namespace qv {

namespace {
constexpr int Push_Size = Header_Size + Push_Length; // 49
constexpr int Pushes_For_Us = 64;                    // routing table of pushes for this servent
} // namespace

void Sockets::Handle_Push(const QString& id, int length)
{
    Enter_Handler(Fn_Push);
    const auto* d = reinterpret_cast<const unsigned char*>(Byters.data());
    const QString servent_id = ID_To_Text(d + Push_Servent_ID_At);
    const uint32_t file_index = read_u32_le(d + Push_Index_At);
    const Ipv4_Host target{uint32_t(d[Push_Address_At]) << 24 | uint32_t(d[Push_Address_At + 1]) << 16 |
                               uint32_t(d[Push_Address_At + 2]) << 8 | uint32_t(d[Push_Address_At + 3]),
                           read_u16_le(d + Push_Port_At)};

    if (servent_id == S.settings.clientid128) {
        // For this servent. A push over the upload limit, for a file we do
        // not share, or seen before is dropped without a word.
        const Shared_File* f = S.Library.Item(QString::number(file_index));
        if (S.uploads().Upload_Limit() >= S.uploads().lv_Upload.Count() && f &&
            S.Routes.Message_Exist(id, Pushes_For_Us) == -1) {
            S.Routes.Add(id, int16_t(Sock_Index), Pushes_For_Us, QString());
            // Any peer can name any address in a push: one that cannot be
            // dialled, or a connection beyond what our upload slots could
            // serve, is dropped (never queued), so pushes cannot turn us
            // against a third party.
            if (!S.uploads().Push_Connection_Allowed(target)) {
                ++Packets_Dropped;
                S.Stats.Count_Dropped();
                Remove_Descriptor(length);
                return;
            }
            const QString giv = QStringLiteral("GIV ") + QString::number(file_index) + u':' + servent_id + u'/' +
                                f->File_Name + QStringLiteral("\n\n");
            const int n = S.connections().Get_New_Socket();
            if (n >= 0) {
                // The connected event sends the GIV line (the status report
                // shows it as the key); the requester's GET then arrives as
                // an upload request.
                Sockets& r = S.connections().Rec(n);
                r.Connection_Type = Type_Upload;
                r.Sock_Index = n;
                r.Sock_List_Key = giv;
                r.Transfer.Giv_Line = Name_To_Wire(giv);
                r.Transfer.Push_Target = target;
                S.Socks.Connect(n, Bytes_To_IP(d + Push_Address_At), target.Port, false);
            }
        }
    } else {
        // For another servent: back towards the connection its hits came on.
        const int r = S.Routes.Message_Exist(servent_id, Messages::Servent_Table);
        if (r < 0)
            S.Stats.Count_Routing_Error();
        else
            Route_Back(r, Byters.data(), Push_Size, Fn_Push);
    }
    Remove_Descriptor(length);
}

} // namespace qv
