#include "connections/classify.h"

namespace qv {

namespace {

// Upper-casing one byte a character turns no other character into an ASCII
// letter, so bytes compare as the upper-cased text would.
bool Starts_With_Word(QByteArrayView head, const char (&word)[5])
{
    for (int k = 0; k < 4; ++k) {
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
    if (head.size() < connect_line.size() || head.size() < 4)
        return Incoming_Kind::Undecided;
    if (head.first(connect_line.size()) == connect_line)
        return Incoming_Kind::Peer;
    if (Starts_With_Word(head, "GET "))
        return Incoming_Kind::Upload_Request;
    if (Starts_With_Word(head, "GIV "))
        return Incoming_Kind::Push_Answer;
    return Incoming_Kind::Unknown;
}

} // namespace qv
