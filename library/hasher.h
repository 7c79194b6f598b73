#pragma once
// The SHA-1 of shared files. Hash_File reads one file in large blocks; Hasher
// runs a list of files through it on a thread of its own, so that hashing a
// library of thousands of files never holds up the event loop, and reports
// back by queued signals.
#include "core/work_gauge.h"
#include "library/sha1_digest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <optional>

namespace qv {

// What the file system says of a file: its size and modification time. A
// file whose stamp differs from the one it was listed with has changed.
struct File_Stamp {
    qint64 size = 0;
    qint64 mtime_ms = 0; // milliseconds since 1970 (UTC)
    friend bool operator==(const File_Stamp&, const File_Stamp&) = default;
};

// The stamp of a regular file; nothing when the path names no regular file.
std::optional<File_Stamp> Stamp_Of(const QString& path);

enum class Hash_Outcome {
    Hashed,
    Vanished,   // no such file when its turn came
    Changed,    // its size or time differ from the listed ones, before or after reading
    Unreadable, // it could not be opened or read
    Cancelled,
};

struct File_Hash {
    Hash_Outcome outcome = Hash_Outcome::Unreadable;
    Sha1_Digest sha1; // set when Hashed
};

// Bytes read at a time: large enough that the per-read cost is lost in the
// hashing, small enough that a cancel is seen within a few milliseconds.
constexpr qint64 Hash_Block_Size = 1024 * 1024;

// The SHA-1 of the file at path, which is expected to have the given stamp.
// keep_going, when given, is asked between blocks; false ends the hashing
// with Cancelled.
File_Hash Hash_File(const QString& path, const File_Stamp& expected, const std::function<bool()>& keep_going = {});

// How hashing gives way to the network. While the foreground's traffic runs
// at Busy_Messages_Per_Second or more, the worker rests Rest_Factor times as
// long as its last block took (at most Longest_Rest_Ns) before the next one:
// on a machine whose cores the relay keeps busy, every block hashed takes a
// core from the relay and leaves its caches cold. Hashing then goes on at a
// twentieth of its pace; when the traffic falls, at full pace again. A quiet
// rate is judged over Pace_Sample_Ns at least: the relay counts its messages
// a read at a time, so a shorter look may see none in the middle of a flood.
constexpr qint64 Busy_Messages_Per_Second = 10000;
constexpr qint64 Rest_Factor = 20;
constexpr qint64 Longest_Rest_Ns = 100'000'000;
constexpr qint64 Pace_Sample_Ns = 10'000'000;

class Hashing_Pace {
public:
    // The rest before the next block, in nanoseconds: at now_ns the traffic
    // count reads `count`, and the last block took block_ns. The first call
    // only takes the readings.
    qint64 Rest_Ns(qint64 now_ns, qint64 count, qint64 block_ns);
    bool Slowed() const { return slowed_; }

private:
    bool started_ = false;
    bool slowed_ = false;
    qint64 sampled_ns_ = 0;
    qint64 sampled_count_ = 0;
};

struct Hash_Job {
    QString path;
    File_Stamp stamp;
};

class Hash_Worker;

// Hashes one list of files at a time, off the thread it was made on. A new
// Start cancels the list in hand (a rescan); after Start or Cancel returns, no
// signal of an earlier list is delivered any more.
class Hasher : public QObject {
    Q_OBJECT
public:
    explicit Hasher(QObject* parent = nullptr);
    ~Hasher() override;

    void Start(const QList<Hash_Job>& jobs);
    void Cancel();
    // True from Start until Finished or Cancel.
    bool Busy() const { return busy_; }
    // The traffic to give way to; none (the default) hashes at full pace. The
    // gauge must outlive this hasher.
    void Give_Way_To(const Work_Gauge* gauge) { gauge_.store(gauge); }

Q_SIGNALS:
    // Files dealt with (hashed or skipped) of the list's total; sent when the
    // list starts, at most ten times a second while it runs, and at its end.
    void Progress(int done, int total);
    void File_Hashed(const qv::Hash_Job& job, const qv::Sha1_Digest& sha1);
    // A file that vanished, changed or could not be read: it is left unhashed.
    void File_Skipped(const qv::Hash_Job& job, qv::Hash_Outcome why);
    void Finished(int hashed, int skipped);
    // The list in hand slowed down for the traffic (true) or took up its full
    // pace again (false); false again when a list ends or is cancelled while slowed.
    void Giving_Way(bool slowed);

private:
    void Full_Pace();

    QThread thread_;
    Hash_Worker* worker_ = nullptr;
    // The list being hashed; a list whose number is no longer current stops
    // and its signals are dropped.
    std::atomic<quint64> current_{0};
    std::atomic<const Work_Gauge*> gauge_{nullptr};
    bool busy_ = false;
    bool slowed_ = false;
};

} // namespace qv
