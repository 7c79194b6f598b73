// The inflater of a peer's compressed stream, with a small output limit:
// arbitrary bytes inflate, stay pending or are reported corrupt, and no call
// ever makes more than its limit.
#include "connections/deflate_stream.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    if (size < 2)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const qsizetype limit = 1 + qsizetype(data[1]) * 64;
    const QByteArray all(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    Inflater in;
    qint64 total = 0;
    for (qsizetype at = 0; at < all.size(); at += piece) {
        in.Feed(all.mid(at, piece));
        // Draining with a bound on the calls, since a bomb may need many.
        for (int k = 0; k < 64; ++k) {
            QByteArray out;
            const bool ok = in.Take(out, limit);
            if (out.size() > limit)
                __builtin_trap();
            total += out.size();
            if (!ok || !in.Output_Waiting())
                break;
        }
        if (in.Corrupt())
            break;
    }
    if (total != in.Total_Out())
        __builtin_trap();
    // Our own compression of what came out reads back.
    Deflater d;
    Inflater back;
    back.Feed(d.Compress(all.left(4096)));
    QByteArray again;
    if (!back.Take(again, 8192) || again != all.left(4096))
        __builtin_trap();
    return 0;
}
