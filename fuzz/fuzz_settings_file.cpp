// The settings file read at start, from the bytes in memory, and the column
// width lists it holds given to the tables.
#include "fuzz_support.h"
#include "settings/settings_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    s.settings = Read_Settings(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
                               s.files().Program_Folder());
    s.options().Set_Table_Columns();
    return 0;
}
