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

qint64 Hashing_Pace::Rest_Ns(qint64 now_ns, qint64 count, qint64 block_ns)
{
    if (!started_) {
        started_ = true;
        sampled_ns_ = now_ns;
        sampled_count_ = count;
        return 0;
    }
    // A full sample judges either way; as many messages as a busy sample
    // holds prove a flood sooner, so a burst is given way to at once.
    const qint64 interval = now_ns - sampled_ns_;
    const qint64 messages = count - sampled_count_; // a count that went back (a reset) is no traffic
    constexpr qint64 Busy_Sample = Busy_Messages_Per_Second * Pace_Sample_Ns / 1'000'000'000;
    if (interval >= Pace_Sample_Ns || messages >= Busy_Sample) {
        // messages / interval >= the busy rate, without dividing.
        slowed_ = messages > 0 && double(messages) * 1e9 >= double(Busy_Messages_Per_Second) * double(interval);
        sampled_ns_ = now_ns;
        sampled_count_ = count;
    }
    return slowed_ ? std::clamp<qint64>(block_ns * Rest_Factor, 0, Longest_Rest_Ns) : 0;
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
    Hash_Worker(const std::atomic<quint64>& current, const std::atomic<const Work_Gauge*>& gauge)
        : current_(current), gauge_(gauge)
    {
    }

    void Run(quint64 list, const QList<Hash_Job>& jobs)
    {
        const auto current = [&] { return current_.load(std::memory_order_relaxed) == list; };
        // Between two blocks: the rest the traffic asks for, then whether the
        // list is still the one in hand.
        QElapsedTimer clock;
        clock.start();
        Hashing_Pace pace;
        qint64 block_start_ns = 0;
        const auto keep_going = [&] {
            if (const Work_Gauge* gauge = gauge_.load()) {
                const bool was_slowed = pace.Slowed();
                const qint64 now = clock.nsecsElapsed();
                const qint64 rest = pace.Rest_Ns(now, gauge->Count(), now - block_start_ns);
                if (pace.Slowed() != was_slowed)
                    Q_EMIT Giving_Way(list, pace.Slowed());
                // In short naps, so that a cancel is seen within a few milliseconds.
                for (qint64 left = rest; left > 0 && current(); left -= Nap_Ns)
                    QThread::usleep((unsigned long)(std::min(left, Nap_Ns) / 1000));
                block_start_ns = clock.nsecsElapsed();
            }
            return current();
        };
        keep_going(); // the first readings
        const int total = int(jobs.size());
        int hashed = 0, skipped = 0;
        QElapsedTimer since_progress;
        since_progress.start();
        Q_EMIT Progress(list, 0, total);
        for (const Hash_Job& job : jobs) {
            if (!current())
                return;
            const File_Hash h = Hash_File(job.path, job.stamp, keep_going);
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
        if (pace.Slowed())
            Q_EMIT Giving_Way(list, false);
        Q_EMIT Finished(list, hashed, skipped);
    }

Q_SIGNALS:
    void Progress(quint64 list, int done, int total);
    void Hashed(quint64 list, const qv::Hash_Job& job, const qv::Sha1_Digest& sha1);
    void Skipped(quint64 list, const qv::Hash_Job& job, qv::Hash_Outcome why);
    void Finished(quint64 list, int hashed, int skipped);
    void Giving_Way(quint64 list, bool slowed);

private:
    static constexpr qint64 Nap_Ns = 10'000'000;
    const std::atomic<quint64>& current_;
    const std::atomic<const Work_Gauge*>& gauge_;
};

Hasher::Hasher(QObject* parent) : QObject(parent), worker_(new Hash_Worker(current_, gauge_))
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
        worker_, &Hash_Worker::Giving_Way, this,
        [=, this](quint64 list, bool slowed) {
            if (is_current(list) && slowed != slowed_)
                Q_EMIT Giving_Way(slowed_ = slowed);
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
    Full_Pace();
    Hash_Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, list, jobs] { worker->Run(list, jobs); }, Qt::QueuedConnection);
}

void Hasher::Cancel()
{
    current_.fetch_add(1);
    busy_ = false;
    Full_Pace();
}

void Hasher::Full_Pace()
{
    if (slowed_)
        Q_EMIT Giving_Way(slowed_ = false);
}

} // namespace qv

#include "hasher.moc"
