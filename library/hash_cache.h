#pragma once
// The hashes of the shared files kept between runs, so that a file is hashed
// again only when its size or modification time changed. One line a file in
// a text file beside the settings:
//   <32 base32 characters of the SHA-1> <size> <mtime in ms> <path>
// The path is UTF-8 with '%', control characters and DEL written as %XX, so
// that a path holding a line break or any other byte reads back the same.
#include "library/hasher.h"
#include "library/sha1_digest.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

class Hash_Cache {
public:
    struct Entry {
        File_Stamp stamp;
        Sha1_Digest sha1;
    };
    enum class Load_Result { Loaded, Absent, Unreadable };

    // Replaces the entries with the file's. Lines that do not read as an
    // entry are passed over and counted (Bad_Lines); a later line for the
    // same path wins. An unreadable or oversized file loads as empty.
    Load_Result Load(const QString& file);
    // Writes every entry to file: a new file beside it renamed over the old
    // one, so a crash never leaves half a cache. False when nothing was
    // written.
    bool Save(const QString& file) const;

    // The file's text, read into the entries (as Load does) and made from them
    // (as Save writes it, lines in path order).
    void Read_Text(QByteArrayView text);
    QByteArray Text() const;

    // The SHA-1 of path when the cache holds one for exactly this stamp.
    std::optional<Sha1_Digest> Find(const QString& path, const File_Stamp& stamp) const;
    // The entry of path, nullptr when there is none; valid until the cache changes.
    const Entry* Entry_For(const QString& path) const;
    // The paths whose content has this SHA-1 (several when files are copies).
    QStringList Paths_For(const Sha1_Digest& sha1) const;

    void Update(const QString& path, const File_Stamp& stamp, const Sha1_Digest& sha1);
    bool Remove(const QString& path);
    // Drops the entries whose path keep refuses (files no longer shared).
    template <typename Keep>
    void Retain(Keep&& keep)
    {
        const QStringList paths = by_path_.keys();
        for (const QString& p : paths)
            if (!keep(p))
                Remove(p);
    }

    int Count() const { return int(by_path_.size()); }
    int Bad_Lines() const { return bad_lines_; }
    // True when the entries differ from the last loaded or saved file.
    bool Modified() const { return modified_; }

    // A cache file larger than this is not read.
    static constexpr qint64 Max_File_Size = 256 * 1024 * 1024;
    // A line longer than this is not an entry (paths are at most a few KB).
    static constexpr qint64 Max_Line = 64 * 1024;

private:
    QHash<QString, Entry> by_path_;
    QMultiHash<Sha1_Digest, QString> by_sha1_;
    int bad_lines_ = 0;
    mutable bool modified_ = false;
};

// The path as the cache file writes it, and back; nothing for a text that
// is not an escaped UTF-8 path.
QByteArray Escape_Path(const QString& path);
std::optional<QString> Unescape_Path(QByteArrayView text);

} // namespace qv
