// The handshake and the classification of a new incoming connection: a peer,
// an upload request or the answer to a push.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    Sockets& r = fuzz::Fresh_Record(s, Type_Incoming, false);
    // A download waiting for its push, so that a GIV line can match it.
    s.downloads().lv_Download.Add_Top(QStringLiteral("song.mp3"), QStringLiteral("song.mp3"));
    s.downloads().lv_Download.Set_Sub(1, 1, QStringLiteral("1000"));
    s.downloads().lv_Download.Set_Sub(1, 2, QStringLiteral("Requesting Push"));
    fuzz::In_Pieces(data, size, [&](const QByteArray& piece) { s.connections().Rec(0).Receive_Bytes(piece); });
    (void)r;
    return 0;
}
