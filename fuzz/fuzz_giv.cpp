// A GIV line answering one of this servent's push requests.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    fuzz::Fresh_Record(s, Type_Download, false);
    s.downloads().lv_Download.Add_Top(QStringLiteral("song.mp3"), QStringLiteral("song.mp3"));
    s.downloads().lv_Download.Set_Sub(1, 1, QStringLiteral("1000"));
    s.downloads().lv_Download.Set_Sub(1, 2, QStringLiteral("Requesting Push"));
    s.downloads().Push_Download_Giv(0, QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
