// The settings file read at start and applied to the controls.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    fuzz::Reset(s);
    {
        QFile f(s.Ini_Path());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    s.Load_Settings();
    s.Apply_Settings();
    s.Set_Table_Columns();
    return 0;
}
