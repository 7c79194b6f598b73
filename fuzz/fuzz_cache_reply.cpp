// A web host cache's answer and the user's bootstrap list from arbitrary
// bytes: every host read is one a peer may be dialled at, each line is
// either a host or counted skipped, and nothing is read outside the buffer.
#include "connections/bootstrap.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Cache_Reply reply = Parse_Cache_Reply(bytes);
    if (reply.Hosts.size() + reply.Skipped > bytes.count('\n') + 1)
        __builtin_trap();
    for (const Ipv4_Host& h : reply.Hosts)
        if (h.Port == 0)
            __builtin_trap();
    const Bootstrap_List list = Parse_Bootstrap_List(QString::fromUtf8(bytes));
    for (const QString& host : list.Hosts)
        if (!host.contains(u':'))
            __builtin_trap();
    return 0;
}
