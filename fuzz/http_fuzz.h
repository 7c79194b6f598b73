#pragma once
// The HTTP head parsers under fuzzing: a head parsed whole and the same bytes
// arriving a piece at a time must end alike, and a complete head must lie
// within the bytes; anything else aborts the run as a finding.
#include "transfers/http11.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstdlib>

namespace qv::fuzz {

template <typename Parser, typename Message, typename Whole>
http::Parse_Result Parse_Both_Ways(QByteArrayView bytes, qsizetype piece, Whole parse_whole, Message& out)
{
    Message whole;
    const http::Parse_Result once = parse_whole(bytes, whole);
    if (once.status == http::Parse_Result::Complete && (once.consumed <= 0 || once.consumed > bytes.size()))
        std::abort();
    Parser parser;
    http::Parse_Result p;
    for (qsizetype n = std::min(piece, bytes.size());; n = std::min(n + piece, bytes.size())) {
        p = parser.Parse(bytes.first(n), out);
        if (p.status != http::Parse_Result::Need_More || n == bytes.size())
            break;
    }
    if (p.status != once.status || p.consumed != once.consumed)
        std::abort();
    return p;
}

} // namespace qv::fuzz
