// The hash cache file as it is read back at start-up, whatever a crash, a
// disk fault or an editor left in it: what reads as entries is written out
// and read back the same.
#include "library/hash_cache.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::Hash_Cache cache;
    cache.Read_Text(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QByteArray text = cache.Text();
    qv::Hash_Cache again;
    again.Read_Text(text);
    if (again.Bad_Lines() != 0 || again.Count() != cache.Count() || again.Text() != text)
        std::abort();
    return 0;
}
