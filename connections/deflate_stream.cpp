#include "connections/deflate_stream.h"

#include <zlib.h>

namespace qv {

namespace {

// zlib counts in uInt; larger pieces go in several steps.
constexpr qsizetype Max_Step = 1 << 20;

} // namespace

struct Inflater::Stream {
    z_stream z{};
    bool ok = false;
    Stream() { ok = inflateInit(&z) == Z_OK; }
    ~Stream() { inflateEnd(&z); }
};

Inflater::Inflater() : z_(std::make_unique<Stream>())
{
    if (!z_->ok)
        error_ = QStringLiteral("no memory for the inflater");
}

Inflater::~Inflater() = default;

void Inflater::Feed(QByteArrayView compressed)
{
    if (input_at_ > 0 && input_at_ >= input_.size() / 2) {
        input_.remove(0, input_at_);
        input_at_ = 0;
    }
    input_.append(compressed.data(), compressed.size());
}

bool Inflater::Take(QByteArray& out, qsizetype max_out)
{
    output_waiting_ = false;
    if (Corrupt())
        return false;
    if (ended_ && Pending_Input() > 0) {
        error_ = QStringLiteral("data after the end of the compressed stream");
        return false;
    }
    const qsizetype start = out.size();
    qsizetype room = std::max<qsizetype>(max_out, 0);
    out.resize(start + room);
    qsizetype made = 0;
    while (room > 0 && Pending_Input() > 0 && !ended_) {
        z_stream& z = z_->z;
        const qsizetype in_step = std::min(Pending_Input(), Max_Step);
        const qsizetype out_step = std::min(room, Max_Step);
        z.next_in = reinterpret_cast<Bytef*>(input_.data() + input_at_);
        z.avail_in = uInt(in_step);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + start + made);
        z.avail_out = uInt(out_step);
        const int rc = inflate(&z, Z_SYNC_FLUSH);
        const qsizetype used = in_step - qsizetype(z.avail_in);
        const qsizetype produced = out_step - qsizetype(z.avail_out);
        input_at_ += used;
        made += produced;
        room -= produced;
        if (rc == Z_STREAM_END) {
            ended_ = true;
            if (Pending_Input() > 0)
                error_ = QStringLiteral("data after the end of the compressed stream");
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            error_ = QStringLiteral("corrupt compressed stream (%1)").arg(z.msg ? z.msg : "zlib error");
            break;
        }
        if (used == 0 && produced == 0)
            break; // needs more input than has arrived
    }
    out.resize(start + made);
    // Output filled to the limit: zlib may hold more without needing input.
    output_waiting_ = room == 0 && !Corrupt() && !ended_;
    return !Corrupt();
}

qint64 Inflater::Total_In() const
{
    return qint64(z_->z.total_in);
}

qint64 Inflater::Total_Out() const
{
    return qint64(z_->z.total_out);
}

struct Deflater::Stream {
    z_stream z{};
    bool ok = false;
    Stream() { ok = deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~Stream() { deflateEnd(&z); }
};

Deflater::Deflater() : z_(std::make_unique<Stream>())
{
}

Deflater::~Deflater() = default;

QByteArray Deflater::Compress(QByteArrayView plain)
{
    QByteArray out;
    if (!z_->ok)
        return out;
    z_stream& z = z_->z;
    qsizetype at = 0;
    // Each step flushes; the loop runs once for any write below a megabyte.
    do {
        const qsizetype step = std::min(plain.size() - at, Max_Step);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data() + at));
        z.avail_in = uInt(step);
        at += step;
        do {
            const qsizetype before = out.size();
            const qsizetype room = qsizetype(deflateBound(&z, uLong(z.avail_in))) + 64;
            out.resize(before + room);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
            z.avail_out = uInt(room);
            deflate(&z, Z_SYNC_FLUSH);
            out.resize(before + room - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    } while (at < plain.size());
    return out;
}

qint64 Deflater::Total_In() const
{
    return qint64(z_->z.total_in);
}

qint64 Deflater::Total_Out() const
{
    return qint64(z_->z.total_out);
}

} // namespace qv
