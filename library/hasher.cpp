#include "library/hasher.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr int Hashing_Nice = 10;

} // namespace

std::optional<File_Stamp> Stamp_Of(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return File_Stamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

File_Hash Hash_File(const QString& path, const File_Stamp& expected, const std::function<bool()>& keep_going)
{
    const auto before = Stamp_Of(path);
    if (!before)
        return {Hash_Outcome::Vanished, {}};
    if (*before != expected)
        return {Hash_Outcome::Changed, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {QFile::exists(path) ? Hash_Outcome::Unreadable : Hash_Outcome::Vanished, {}};
    ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // One byte more than the file should hold shows a file that grew.
    std::vector<char> block(size_t(std::clamp<qint64>(expected.size + 1, 4096, Hash_Block_Size)));
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    qint64 total = 0;
    for (;;) {
        if (keep_going && !keep_going())
            return {Hash_Outcome::Cancelled, {}};
        const qint64 n = file.read(block.data(), qint64(block.size()));
        if (n < 0)
            return {Hash_Outcome::Unreadable, {}};
        if (n == 0)
            break;
        total += n;
        if (total > expected.size)
            return {Hash_Outcome::Changed, {}};
        sha1.addData(QByteArrayView(block.data(), n));
    }
    if (total != expected.size || Stamp_Of(path) != expected)
        return {Hash_Outcome::Changed, {}};
    File_Hash out{Hash_Outcome::Hashed, {}};
    out.sha1 = *Sha1_Digest::From_Bytes(sha1.resultView());
    return out;
}

// Lives on the hasher's thread and hashes one list per Run; the lists come
// one after another through the thread's queue.
class Hash_Worker : public QObject {
    Q_OBJECT
public:
    explicit Hash_Worker(const std::atomic<quint64>& current) : current_(current) {}

    void Run(quint64 list, const QList<Hash_Job>& jobs)
    {
        const auto current = [&] { return current_.load(std::memory_order_relaxed) == list; };
        const int total = int(jobs.size());
        int hashed = 0, skipped = 0;
        QElapsedTimer since_progress;
        since_progress.start();
        Q_EMIT Progress(list, 0, total);
        for (const Hash_Job& job : jobs) {
            if (!current())
                return;
            const File_Hash h = Hash_File(job.path, job.stamp, current);
            if (h.outcome == Hash_Outcome::Cancelled)
                return;
            if (h.outcome == Hash_Outcome::Hashed) {
                ++hashed;
                Q_EMIT Hashed(list, job, h.sha1);
            } else {
                ++skipped;
                Q_EMIT Skipped(list, job, h.outcome);
            }
            const int done = hashed + skipped;
            if (done == total || since_progress.elapsed() >= 100) {
                since_progress.restart();
                Q_EMIT Progress(list, done, total);
            }
        }
        if (total == 0)
            Q_EMIT Progress(list, 0, 0);
        Q_EMIT Finished(list, hashed, skipped);
    }

Q_SIGNALS:
    void Progress(quint64 list, int done, int total);
    void Hashed(quint64 list, const qv::Hash_Job& job, const qv::Sha1_Digest& sha1);
    void Skipped(quint64 list, const qv::Hash_Job& job, qv::Hash_Outcome why);
    void Finished(quint64 list, int hashed, int skipped);

private:
    const std::atomic<quint64>& current_;
};

Hasher::Hasher(QObject* parent) : QObject(parent), worker_(new Hash_Worker(current_))
{
    qRegisterMetaType<qv::Hash_Job>();
    qRegisterMetaType<qv::Sha1_Digest>();
    qRegisterMetaType<qv::Hash_Outcome>();
    worker_->moveToThread(&thread_);
    // Each signal is checked against the list in hand on this thread, so a
    // result of a cancelled list that was already queued is never passed on.
    const auto is_current = [this](quint64 list) { return busy_ && list == current_.load(); };
    connect(
        worker_, &Hash_Worker::Progress, this,
        [=, this](quint64 list, int done, int total) {
            if (is_current(list))
                Q_EMIT Progress(done, total);
        },
        Qt::QueuedConnection);
    connect(
        worker_, &Hash_Worker::Hashed, this,
        [=, this](quint64 list, const Hash_Job& job, const Sha1_Digest& sha1) {
            if (is_current(list))
                Q_EMIT File_Hashed(job, sha1);
        },
        Qt::QueuedConnection);
    connect(
        worker_, &Hash_Worker::Skipped, this,
        [=, this](quint64 list, const Hash_Job& job, Hash_Outcome why) {
            if (is_current(list))
                Q_EMIT File_Skipped(job, why);
        },
        Qt::QueuedConnection);
    connect(
        worker_, &Hash_Worker::Finished, this,
        [=, this](quint64 list, int hashed, int skipped) {
            if (!is_current(list))
                return;
            busy_ = false;
            Q_EMIT Finished(hashed, skipped);
        },
        Qt::QueuedConnection);
    thread_.setObjectName(QStringLiteral("hasher"));
    // Hashing is background work: it takes the processor only when the relay
    // and the window leave it. Qt's thread priorities do nothing under the
    // usual Linux scheduling, so the thread lowers its own nice value.
    connect(
        &thread_, &QThread::started, this, [] { ::setpriority(PRIO_PROCESS, ::gettid(), Hashing_Nice); },
        Qt::DirectConnection);
    thread_.start(QThread::LowPriority);
}

Hasher::~Hasher()
{
    Cancel();
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void Hasher::Start(const QList<Hash_Job>& jobs)
{
    const quint64 list = current_.fetch_add(1) + 1;
    busy_ = true;
    Hash_Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, list, jobs] { worker->Run(list, jobs); }, Qt::QueuedConnection);
}

void Hasher::Cancel()
{
    current_.fetch_add(1);
    busy_ = false;
}

} // namespace qv

#include "hasher.moc"
