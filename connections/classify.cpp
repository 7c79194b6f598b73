#include "connections/classify.h"

namespace qv {

namespace {

// Upper-casing one byte a character turns no other character into an ASCII
// letter, so bytes compare as the upper-cased text would.
template <size_t N>
bool Starts_With_Word(QByteArrayView head, const char (&word)[N])
{
    if (head.size() < qsizetype(N - 1))
        return false;
    for (size_t k = 0; k + 1 < N; ++k) {
        const unsigned char c = static_cast<unsigned char>(head[k]);
        const char upper = char(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
        if (upper != word[k])
            return false;
    }
    return true;
}

} // namespace

Incoming_Kind Classify_Incoming(QByteArrayView head, QByteArrayView connect_line)
{
    // A kind is decided as soon as the bytes can be nothing else, so a short
    // request ("GET / HTTP/1.0" and its blank line) is not kept waiting for
    // as many bytes as a connect line has.
    const auto may_become = [&](QByteArrayView line) { return head.size() < line.size() && line.startsWith(head); };
    if (may_become(connect_line) || may_become(Hello06_Line))
        return Incoming_Kind::Undecided;
    if (head.startsWith(connect_line))
        return Incoming_Kind::Peer;
    if (head.startsWith(Hello06_Line))
        return Incoming_Kind::Hello06;
    // HTTP/1.1 clients may also ask for a file's head alone.
    if (Starts_With_Word(head, "GET ") || Starts_With_Word(head, "HEAD "))
        return Incoming_Kind::Upload_Request;
    if (Starts_With_Word(head, "GIV "))
        return Incoming_Kind::Push_Answer;
    // Fewer bytes than the longest first word may still become one.
    return head.size() < qsizetype(sizeof "HEAD ") - 1 ? Incoming_Kind::Undecided : Incoming_Kind::Unknown;
}

} // namespace qv
