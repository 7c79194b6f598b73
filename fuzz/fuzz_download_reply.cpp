// A download's reply header and body, written into a real local file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    Sockets& r = fuzz::Fresh_Record(s, Type_Download, false);
    const QString name = QStringLiteral("fuzzed.bin");
    QFile::remove(s.downloads().store().Local_File_Path(name));
    s.downloads().lv_Download.Add_Top(name, name);
    s.downloads().lv_Download.Set_Sub(1, 1, QStringLiteral("999"));
    s.downloads().lv_Download.Set_Sub(1, 2, QStringLiteral("Requesting"));
    s.downloads().lv_Download.Set_Sub(1, 3, QStringLiteral("1.2.3.4:6346:1:0123456789ABCDEF0123456789ABCDEF:0"));
    s.downloads().lv_Download.Set_Sub(1, 4, QStringLiteral("0"));
    r.Sock_List_Key = name;
    r.Transfer.Trans_File_Size = 999;
    r.Open_Trans_File(s.downloads().store().Local_File_Path(name), true, true);
    s.downloads().Downloads_Running = 1;
    fuzz::In_Pieces(data, size, [&](const QByteArray& piece) { s.connections().Rec(0).Receive_Bytes(piece); });
    return 0;
}
