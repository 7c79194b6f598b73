// GGEP blocks, COBS and packed host lists from arbitrary bytes: each reads
// or is refused with a reason, inside the buffer; what reads is built again
// and reads back the same.
#include "protocol/extension_area.h"
#include "protocol/ggep.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Ggep_Reading r = Read_Ggep(bytes);
    if (r.Ok) {
        if (r.Consumed < 2 || r.Consumed > bytes.size())
            __builtin_trap();
        for (const Ggep_Extension& e : r.Extensions)
            Decode_Packed_Hosts(e.Data);
        if (const auto rebuilt = Build_Ggep(r.Extensions)) {
            const Ggep_Reading again = Read_Ggep(*rebuilt);
            if (!again.Ok || again.Extensions != r.Extensions)
                __builtin_trap();
        }
    } else if (r.Reason.isEmpty()) {
        __builtin_trap();
    }
    if (const auto decoded = Cobs_Decode(bytes)) {
        if (Cobs_Decode(Cobs_Encode(*decoded)) != *decoded)
            __builtin_trap();
    }
    Read_Extension_Area(bytes);
    return 0;
}
