// The state file read at start: hosts and pending downloads.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    fuzz::Reset(s);
    {
        QFile f(s.Net_Path());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    s.Load_State_File();
    s.Queue_Pending_Downloads();
    return 0;
}
