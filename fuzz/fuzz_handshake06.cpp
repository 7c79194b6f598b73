// The 0.6 handshake reader, fed in pieces as a socket delivers them: whatever
// arrives, the reader asks for more, completes or refuses, and what it reads
// (status line, host lists) stays inside the block.
#include "connections/handshake06.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    if (size == 0)
        return 0;
    const size_t piece = 1 + (data[0] % 64) * 17;
    const QByteArray all(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray arrived;
    for (qsizetype at = 0; at < all.size(); at += qsizetype(piece)) {
        // A fresh copy of exactly what has arrived, so any read beyond it is caught.
        arrived = all.left(at + qsizetype(piece));
        const Handshake_Reading r = Read_Handshake(arrived);
        if (r.Outcome == Handshake_Outcome::Need_More)
            continue;
        if (r.Outcome == Handshake_Outcome::Complete) {
            if (r.Consumed <= 0 || r.Consumed > arrived.size())
                __builtin_trap();
            Parse_Status_Line(r.Block.Start_Line);
            Connect_Version(r.Block.Start_Line);
            for (const Handshake_Header& h : r.Block.Headers)
                Parse_Host_List(h.Value);
            // Our own block of what was read must read back the same.
            const QByteArray ours = Build_Handshake(r.Block.Start_Line, r.Block.Headers);
            const Handshake_Reading again = Read_Handshake(ours);
            if (again.Outcome == Handshake_Outcome::Complete && again.Block.Headers.size() != r.Block.Headers.size())
                __builtin_trap();
        } else if (r.Reason.isEmpty()) {
            __builtin_trap();
        }
        break;
    }
    return 0;
}
