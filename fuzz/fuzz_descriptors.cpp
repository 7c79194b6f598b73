// The descriptor stream of a peer connection after its handshake.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    Sockets& r = fuzz::Fresh_Record(s, Type_Incoming, true);
    fuzz::In_Pieces(data, size, [&](const QByteArray& piece) { r.Receive_Bytes(piece); });
    return 0;
}
