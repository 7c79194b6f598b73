// An HTTP request head as it arrives on an upload connection, in pieces, and
// what the upload side reads of it: the target, the range and the reply.
#include "fuzz/http_fuzz.h"
#include "transfers/http11.h"
#include "transfers/http11_fields.h"
#include "transfers/http11_replies.h"

#include <cstdlib>

using namespace qv::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the arrival size and the file size.
    const qsizetype piece = 1 + (data[0] % 64) * 31;
    const qint64 file_size = qint64(data[0]) * 97;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    Request r;
    const Parse_Result p = qv::fuzz::Parse_Both_Ways<Request_Parser>(
        bytes, piece, [](QByteArrayView b, Request& m) { return Parse_Request(b, m); }, r);
    if (p.status != Parse_Result::Complete)
        return 0;

    (void)Target_Path(r.target);
    (void)Parse_Get_Target(r.target);
    (void)Parse_N2R_Target(r.target);
    const File_Reply_Plan plan = Plan_File_Reply(r, file_size);
    if (plan.status == 206 &&
        (plan.range.first < 0 || plan.range.first > plan.range.last || plan.range.last >= file_size))
        std::abort();
    const QByteArray head = Build_File_Reply(plan, file_size, Options_For(r));
    Reply back;
    if (Parse_Reply(head, back).status != Parse_Result::Complete)
        std::abort();
    return 0;
}
