// An upload request as the receive path hands it over.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    fuzz::Fresh_Record(s, Type_Upload, true);
    s.C.chk_Enable_Server = size > 0 && (data[0] & 1);
    s.uploads().Do_Upload(QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size)), 0);
    return 0;
}
