#include "library/library_hashes.h"

#include "library/shared_files.h"

#include <QLocale>

namespace qv {

namespace {

QString Grouped(int n)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

} // namespace

Library_Hashes::Library_Hashes(QObject* parent) : QObject(parent)
{
    connect(&hasher_, &Hasher::Progress, this, [this](int done, int total) {
        done_ = done;
        total_ = total;
        Show_Progress();
    });
    connect(&hasher_, &Hasher::Giving_Way, this, [this](bool slowed) {
        slowed_ = slowed;
        if (hasher_.Busy())
            Show_Progress();
    });
    connect(&hasher_, &Hasher::File_Hashed, this, [this](const Hash_Job& job, const Sha1_Digest& sha1) {
        cache_.Update(job.path, job.stamp, sha1);
        const auto at = position_of_path_.constFind(job.path);
        if (at != position_of_path_.constEnd())
            Learn(*at, sha1);
    });
    connect(&hasher_, &Hasher::Finished, this, [this](int hashed, int skipped) {
        last_hashed_ = hashed;
        last_skipped_ = skipped;
        if (!cache_file_.isEmpty() && cache_.Modified())
            cache_.Save(cache_file_);
        Set_Progress({});
        Q_EMIT Finished();
    });
}

void Library_Hashes::Show_Progress()
{
    Set_Progress(QStringLiteral("Hashing %1 of %2 files%3")
                     .arg(Grouped(done_), Grouped(total_),
                          slowed_ ? QStringLiteral(", slowed while the network is busy") : QString()));
}

void Library_Hashes::Set_Cache_File(const QString& path)
{
    if (path == cache_file_)
        return;
    cache_file_ = path;
    cache_loaded_ = false;
}

void Library_Hashes::Hash_Library(const Shared_Files& library)
{
    hasher_.Cancel();
    if (!cache_loaded_ && !cache_file_.isEmpty()) {
        cache_.Load(cache_file_);
        cache_loaded_ = true;
    }
    by_position_.assign(size_t(library.Count()), std::nullopt);
    position_of_path_.clear();
    by_sha1_.clear();
    last_hashed_ = last_skipped_ = 0;

    QList<Hash_Job> jobs;
    int position = 0;
    for (const auto& file : library.Entries()) {
        ++position;
        position_of_path_.insert(file->File_Path, position);
        const std::optional<File_Stamp> stamp = Stamp_Of(file->File_Path);
        if (!stamp)
            continue;
        if (const std::optional<Sha1_Digest> known = cache_.Find(file->File_Path, *stamp))
            Learn(position, *known);
        else
            jobs.push_back({file->File_Path, *stamp});
    }
    // Files no longer shared leave the cache, so it does not grow without end.
    cache_.Retain([this](const QString& path) { return position_of_path_.contains(path); });
    if (jobs.isEmpty()) {
        if (!cache_file_.isEmpty() && cache_.Modified())
            cache_.Save(cache_file_);
        Set_Progress({});
        Q_EMIT Finished();
        return;
    }
    hasher_.Start(jobs);
}

void Library_Hashes::Cancel()
{
    hasher_.Cancel();
    Set_Progress({});
}

std::optional<Sha1_Digest> Library_Hashes::Sha1_Of(int position) const
{
    if (position < 1 || size_t(position) > by_position_.size())
        return std::nullopt;
    return by_position_[size_t(position) - 1];
}

int Library_Hashes::Position_Of(const Sha1_Digest& sha1) const
{
    return by_sha1_.value(sha1, 0);
}

void Library_Hashes::Learn(int position, const Sha1_Digest& sha1)
{
    by_position_[size_t(position) - 1] = sha1;
    by_sha1_.insert(sha1, std::min(position, by_sha1_.value(sha1, position)));
}

void Library_Hashes::Set_Progress(const QString& text)
{
    if (text == progress_)
        return;
    progress_ = text;
    Q_EMIT Progress_Changed(progress_);
}

} // namespace qv
