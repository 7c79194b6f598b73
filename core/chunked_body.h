#pragma once
// A body sent in chunks: each chunk is its size in hex on a line of its own
// (extensions after ';' are passed over), its bytes and a line end; a chunk
// of size 0 ends the body, after trailer lines up to a blank one. The decoder
// takes the body as it arrives, in pieces of any size, and gives the bytes
// of the chunks. Every line is bounded, and so are the trailers.
#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace qv {

class Chunked_Body {
public:
    static constexpr qsizetype Max_Size_Line = 1024;   // a chunk-size line with its extensions
    static constexpr qsizetype Max_Trailers = 8 * 1024; // the trailer lines together

    // Decodes from in, appending the chunks' bytes to out. Answers the bytes
    // of in it used: all of them until the body ends; after its end, the
    // bytes that follow it are left unused.
    qsizetype Feed(QByteArrayView in, QByteArray& out);
    bool Done() const { return step_ == Step::Done; }
    bool Bad() const { return step_ == Step::Bad; }
    const char* Reason() const { return reason_; } // why it is bad, in words for a row

private:
    enum class Step : quint8 { Size_Line, Data, Data_End, Trailers, Done, Bad };
    bool Fail(const char* reason);
    bool End_Size_Line();
    Step step_ = Step::Size_Line;
    qint64 left_ = 0;         // bytes of the chunk still to come
    QByteArray line_;         // the size line so far
    qsizetype trailers_ = 0;  // trailer bytes so far
    qsizetype trailer_line_ = 0; // bytes of the trailer line being read
    bool cr_ = false;         // Data_End: its CR came
    const char* reason_ = "";
};

} // namespace qv
