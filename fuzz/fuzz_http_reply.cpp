// An HTTP reply head as a download connection receives it, in pieces, and
// what the download side reads of it: length, range, retry time, content urn.
#include "fuzz/http_fuzz.h"
#include "library/urn.h"
#include "transfers/http11.h"
#include "transfers/http11_fields.h"

#include <cstdlib>

using namespace qv::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + (data[0] % 64) * 31;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    Reply r;
    const Parse_Result p = qv::fuzz::Parse_Both_Ways<Reply_Parser>(
        bytes, piece, [](QByteArrayView b, Reply& m) { return Parse_Reply(b, m); }, r);
    if (p.status != Parse_Result::Complete) {
        // The field readers also meet text that never was a head.
        (void)Parse_Content_Range(bytes);
        (void)Parse_Retry_After(bytes, 1765800000);
        (void)qv::Find_Urns(bytes);
        return 0;
    }

    const Number_Field length = Content_Length(r.headers);
    if (length.state == Number_Field::Valid && length.value < 0)
        std::abort();
    if (const auto range = Parse_Content_Range(r.headers.Value("Content-Range"))) {
        if (!range->unsatisfied &&
            (range->range.first > range->range.last || (range->total >= 0 && range->range.last >= range->total)))
            std::abort();
    }
    (void)Parse_Retry_After(r.headers.Value("Retry-After"), 1765800000);
    (void)Content_Urn(r.headers);
    (void)Keeps_Alive(r, data[0] & 1);
    return 0;
}
