// Search traffic from a peer the 0.6 way: the first byte picks the reader
// (query hit, query, BYE, vendor header); each reads inside the payload or
// refuses it with a reason.
#include "protocol/bye.h"
#include "protocol/hit06.h"
#include "protocol/query06.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    if (size == 0)
        return 0;
    // An exact-size copy, so a read beyond the payload is caught.
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0: {
        const Hit_Reading r = Read_Hit06(payload);
        if (!r.Ok && r.Reason.isEmpty())
            __builtin_trap();
        if (r.Ok && (r.Hit.Results.size() != r.Hit.Count || r.Hit.Servent_Id.size() != Servent_Id_Bytes))
            __builtin_trap();
        break;
    }
    case 1: {
        const Query_Reading r = Read_Query06(payload);
        if (!r.Ok && r.Reason.isEmpty())
            __builtin_trap();
        if (r.Ok && r.Query.Text.contains('\0'))
            __builtin_trap();
        break;
    }
    case 2: {
        const auto bye = Read_Bye(payload);
        if (bye && (bye->Text.contains('\0') || bye->Text.contains('\n')))
            __builtin_trap();
        break;
    }
    default: Read_Vendor_Header(payload); break;
    }
    return 0;
}
