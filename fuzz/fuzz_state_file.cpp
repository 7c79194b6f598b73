// The state file read at start: hosts and pending downloads, from the bytes
// in memory (no file, no servent).
#include "settings/state_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    const State_File_Contents contents = Read_State(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const QString& host : contents.hosts)
        if (host.isEmpty() || host.contains(u'\n'))
            __builtin_trap(); // a host line is one non-empty line
    for (const Pending_Entry& e : Pending_Entries(contents.pending))
        if (e.name.isEmpty())
            __builtin_trap(); // an entry without a name queues nothing
    return 0;
}
