// The classification of a new incoming connection by its first bytes: any
// input gives one answer, reads nothing past the bytes given, and a longer
// input never takes back a decision a prefix of it made.
#include "connections/classify.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    static const QByteArrayView connect_line("GNUTELLA CONNECT/0.4\n\n");
    const QByteArrayView all(reinterpret_cast<const char*>(data), qsizetype(size));
    const Incoming_Kind whole = Classify_Incoming(all, connect_line);
    Incoming_Kind decided = Incoming_Kind::Undecided;
    for (qsizetype n = 0; n <= all.size() && n <= 64; ++n) {
        const Incoming_Kind k = Classify_Incoming(all.first(n), connect_line);
        if (decided == Incoming_Kind::Undecided)
            decided = k;
        else if (k != decided)
            std::abort();
    }
    if (decided != Incoming_Kind::Undecided && whole != decided)
        std::abort();
    return 0;
}
