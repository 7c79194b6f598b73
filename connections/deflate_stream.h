#pragma once
// The compressed link of a 0.6 connection ("Content-Encoding: deflate"): each
// direction is one zlib stream for the life of the connection. Our side
// flushes every write so the peer can read it at once; the peer's side is
// inflated in bounded steps, so a small input that expands enormously never
// makes more output than the caller asked for.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

namespace qv {

class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Compressed bytes as they arrived from the peer; kept until inflated.
    void Feed(QByteArrayView compressed);

    // Appends at most max_out inflated bytes to out. Returns false once the
    // stream is corrupt (then and ever after; Error() says why).
    bool Take(QByteArray& out, qsizetype max_out);

    // Compressed bytes fed but not yet inflated: the caller stops reading its
    // socket while this stays large.
    qsizetype Pending_Input() const { return input_.size() - input_at_; }
    // True when the last Take stopped at its limit, so more output is ready.
    bool Output_Waiting() const { return output_waiting_; }
    bool Corrupt() const { return !error_.isEmpty(); }
    QString Error() const { return error_; }
    qint64 Total_In() const;
    qint64 Total_Out() const;

private:
    struct Stream;
    std::unique_ptr<Stream> z_;
    QByteArray input_;
    qsizetype input_at_ = 0;
    bool output_waiting_ = false;
    bool ended_ = false;
    QString error_;
};

class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The compressed bytes of one write, flushed to a byte boundary
    // (Z_SYNC_FLUSH) so that the peer can inflate all of it now.
    QByteArray Compress(QByteArrayView plain);
    qint64 Total_In() const;
    qint64 Total_Out() const;

private:
    struct Stream;
    std::unique_ptr<Stream> z_;
};

} // namespace qv
