#include "core/chunked_body.h"

#include <algorithm>

namespace qv {

namespace {

int Hex_Value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool Chunked_Body::Fail(const char* reason)
{
    step_ = Step::Bad;
    reason_ = reason;
    return false;
}

bool Chunked_Body::End_Size_Line()
{
    QByteArrayView line(line_);
    if (line.endsWith('\r'))
        line.chop(1);
    qsizetype k = 0;
    qint64 size = 0;
    for (; k < line.size() && Hex_Value(line[k]) >= 0; ++k) {
        if (k >= 15)
            return Fail("a chunk size of more than 15 hex digits");
        size = size * 16 + Hex_Value(line[k]);
    }
    if (k == 0)
        return Fail("a chunk size line without a size");
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t'))
        ++k;
    if (k < line.size() && line[k] != ';')
        return Fail("a chunk size line with text after the size");
    line_.clear();
    left_ = size;
    step_ = size == 0 ? Step::Trailers : Step::Data;
    return true;
}

qsizetype Chunked_Body::Feed(QByteArrayView in, QByteArray& out)
{
    qsizetype at = 0;
    while (at < in.size()) {
        switch (step_) {
        case Step::Done:
        case Step::Bad: return at;
        case Step::Size_Line: {
            const char c = in[at++];
            if (c == '\n') {
                if (!End_Size_Line())
                    return at;
                break;
            }
            if (line_.size() >= Max_Size_Line) {
                Fail("a chunk size line longer than 1024 bytes");
                return at;
            }
            line_.append(c);
            break;
        }
        case Step::Data: {
            const qsizetype n = qsizetype(std::min<qint64>(left_, in.size() - at));
            out.append(in.data() + at, n);
            at += n;
            left_ -= n;
            if (left_ == 0) {
                step_ = Step::Data_End;
                cr_ = false;
            }
            break;
        }
        case Step::Data_End: {
            const char c = in[at++];
            if (c == '\r' && !cr_) {
                cr_ = true;
            } else if (c == '\n') {
                step_ = Step::Size_Line;
            } else {
                Fail("a chunk that does not end where its size says");
                return at;
            }
            break;
        }
        case Step::Trailers: {
            const char c = in[at++];
            if (++trailers_ > Max_Trailers) {
                Fail("trailers longer than 8192 bytes");
                return at;
            }
            if (c == '\n') {
                if (trailer_line_ == 0)
                    step_ = Step::Done; // the blank line
                trailer_line_ = 0;
            } else if (c != '\r' || trailer_line_ > 0) {
                ++trailer_line_;
            }
            break;
        }
        }
    }
    return at;
}

} // namespace qv
