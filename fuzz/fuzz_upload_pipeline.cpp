// Requests pipelined on one accepted connection, arriving in pieces: the
// classification, the heads answered in turn, the requests queued behind an
// upload and taken once it ends.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    fuzz::Fresh_Record(s, Type_Incoming, false);
    s.C.chk_Enable_Server = size > 0 && (data[0] & 1);
    const auto end_upload = [&] {
        // An upload that ends with its connection kept takes what came behind it.
        Sockets& r = s.connections().Rec(0);
        if (!r.In_Use || r.Connection_Type != Type_Upload || !r.Transfer.Keep_Alive)
            return false;
        if (s.uploads().Active_Uploads.removeOne(r.Sock_List_Key))
            --s.uploads().Uploads_Running;
        s.uploads().Next_Request(0);
        return true;
    };
    fuzz::In_Pieces(data, size, [&](const QByteArray& piece) {
        Sockets& r = s.connections().Rec(0);
        if (r.In_Use)
            r.Receive_Bytes(piece);
        if (size > 1 && (data[1] & 1))
            end_upload();
    });
    for (int k = 0; k < 64 && end_upload(); ++k) {
    }
    return 0;
}
