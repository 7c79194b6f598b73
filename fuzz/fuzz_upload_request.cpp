// An upload request as the receive path hands it over: the bytes in the
// connection's buffer once a head has come whole.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    Sockets& r = fuzz::Fresh_Record(s, Type_Upload, true);
    s.C.chk_Enable_Server = size > 0 && (data[0] & 1);
    r.Byters.assign(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    r.Buffer_Contains_Bytes = size > 0;
    s.uploads().Do_Upload(0);
    return 0;
}
