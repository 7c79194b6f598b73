// A magnet link as another program hands it over: whatever it holds, the
// file a download of it would write is a safe name of the download folder,
// and so is the partial file beside it.
#include "core/safe_file_name.h"
#include "fuzz_support.h"
#include "transfers/magnet.h"

namespace {

// The rules checked on their own, not through the function that makes them.
bool Plain_Name(const QString& name, qsizetype max_bytes)
{
    if (name.isEmpty() || name.startsWith(u'.') || name.toUtf8().size() > max_bytes)
        return false;
    if (QString::fromUtf8(name.toUtf8()) != name) // half of a character pair
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == u'/' || u == u'\\' || u == u':')
            return false;
    }
    return true;
}

void Check_Local_Name(qv::Servent& s, const QString& name)
{
    using namespace qv;
    const Download_Store& store = s.downloads().store();
    const QString local = store.Local_File_Path(name).mid(store.Download_Folder().size());
    if (!Plain_Name(local, Max_File_Name_Bytes - 5) || !Is_Safe_File_Name(local))
        __builtin_trap();
    const QString part = store.Free_Name(local, name) + QString::fromUtf16(Part_Suffix);
    if (!Plain_Name(part, Max_File_Name_Bytes) || !Is_Part_Name(part))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Servent& s = fuzz::Fuzz_Servent();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    // Any text at all, made safe, is safe and stays as it is when made safe again.
    const QString safe = Safe_File_Name(text);
    if (!Plain_Name(safe, Max_File_Name_Bytes) || Safe_File_Name(safe) != safe)
        __builtin_trap();

    const std::optional<Magnet> magnet = Parse_Magnet(text);
    if (!magnet)
        return 0;
    for (const QString& xs : magnet->sources)
        if (const std::optional<Get_Source> get = Parse_Get_Source(xs))
            for (const QChar c : get->name)
                if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                    __builtin_trap(); // a name that could not go into a request line
    if (const std::optional<Magnet_Download> download = Direct_Download(*magnet))
        Check_Local_Name(s, download->name);
    if (!magnet->name.isEmpty())
        Check_Local_Name(s, magnet->name);
    return 0;
}
