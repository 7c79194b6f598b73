// A body sent in chunks, decoded in pieces of the size the first byte picks:
// the bytes and the outcome must be those of the whole body decoded at once.
#include "core/chunked_body.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 97;
    const QByteArrayView body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    Chunked_Body whole;
    QByteArray all;
    const qsizetype used = whole.Feed(body, all);

    Chunked_Body pieces;
    QByteArray out;
    qsizetype taken = 0;
    for (qsizetype at = 0; at < body.size() && !pieces.Done() && !pieces.Bad(); at += piece) {
        const QByteArrayView part = body.sliced(at, std::min(piece, body.size() - at));
        taken += pieces.Feed(part, out);
    }
    if (out != all || pieces.Done() != whole.Done() || pieces.Bad() != whole.Bad() || used > body.size() ||
        (whole.Done() && taken != used) || (!whole.Done() && !whole.Bad() && used != body.size()))
        std::abort();
    return 0;
}
