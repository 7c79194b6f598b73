// Route-table messages from a peer, and keywords from arbitrary file names:
// a message is accepted or refused with a reason, and a name's keywords are
// always found in the table they were added to.
#include "protocol/qrp.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Qrp_Reading r = Read_Qrp_Message(bytes);
    if (!r.Ok && r.Reason.isEmpty())
        __builtin_trap();
    if (r.Ok && r.Message.Kind == Qrp_Message::Patch && r.Message.Data.size() != bytes.size() - 5)
        __builtin_trap();
    const QString name = QString::fromUtf8(bytes.left(512));
    Qrp_Table table(64, 7);
    table.Add_File_Name(name);
    for (const QString& w : Qrp_Keywords(name))
        if (!table.Contains(w))
            __builtin_trap();
    return 0;
}
