#pragma once
// The SHA-1 of every shared file, kept beside the library. After each scan
// the files whose size and time the cache file knows get their hash at once;
// the rest go to the hashing thread, and each one is answered with its urn
// as soon as its hash arrives. A file not hashed yet is answered without.
#include "library/hash_cache.h"
#include "library/hasher.h"
#include "library/sha1_digest.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace qv {

class Shared_Files;

class Library_Hashes : public QObject {
    Q_OBJECT
public:
    explicit Library_Hashes(QObject* parent = nullptr);

    // The cache file, read at the first scan and written when a list is done.
    void Set_Cache_File(const QString& path);
    QString Cache_File() const { return cache_file_; }

    // Starts over for the library as the scan left it: the files are numbered
    // as the library numbers them (1 to N).
    void Hash_Library(const Shared_Files& library);
    void Cancel();

    // The SHA-1 of the shared file at this position (1-based), once known.
    std::optional<Sha1_Digest> Sha1_Of(int position) const;
    // The position of a shared file with this content; 0 when none is known.
    int Position_Of(const Sha1_Digest& sha1) const;

    int Known() const { return int(by_sha1_.size()); }
    bool Busy() const { return hasher_.Busy(); }
    // The traffic the hashing slows down for (see Hasher::Give_Way_To).
    void Give_Way_To(const Work_Gauge* gauge) { hasher_.Give_Way_To(gauge); }
    // "Hashing 120 of 4,000 files" while the thread works, with ", slowed while
    // the network is busy" when it gives way to the traffic; empty when idle.
    const QString& Progress_Text() const { return progress_; }
    // Files the last list hashed (not found in the cache) and skipped.
    int Last_Hashed() const { return last_hashed_; }
    int Last_Skipped() const { return last_skipped_; }

Q_SIGNALS:
    void Progress_Changed(const QString& text);
    void Finished();

private:
    void Learn(int position, const Sha1_Digest& sha1);
    void Set_Progress(const QString& text);
    void Show_Progress();

    Hasher hasher_;
    Hash_Cache cache_;
    QString cache_file_;
    bool cache_loaded_ = false;
    std::vector<std::optional<Sha1_Digest>> by_position_; // index: position - 1
    QHash<QString, int> position_of_path_;
    QHash<Sha1_Digest, int> by_sha1_; // the first shared file with the content
    QString progress_;
    int done_ = 0, total_ = 0;
    bool slowed_ = false;
    int last_hashed_ = 0;
    int last_skipped_ = 0;
};

} // namespace qv
