#pragma once
// The local file of one download. A download writes into a file of its own
// whose name ends in ".part" until the body is whole; then the file takes its
// final name. The name is chosen free when the download is first queued (no
// finished file and no other download's file is ever written into), and the
// state file keeps it so that a restart resumes into the same file.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qv {

constexpr char16_t Part_Suffix[] = u".part";

struct Download_File {
    QString part;             // the file the body is written to, in the download folder
    QString final_name;       // its name once complete; the same as part for a
                              // download an older version saved, which had no suffix
    int slot = -1;            // the connection that carries the download, -1 when none
    QByteArray sha1;          // base32: the content the partial file holds, empty when its hit named none
    qint64 total = -1;        // the whole file's size as the hit or a reply announced it, -1 when unknown
    bool by_index = false;    // its source knew no file by that content: it is asked by index
    qint64 retry_at = -1;     // the tick a busy source is asked again at, -1 when not waiting
    QStringList more_sources; // locations of other sources of the same content, to try in turn
    // The name was chosen free and its partial file is not made yet: it is
    // created new (never an existing file opened), and is the download's own
    // from then on, as is a partial file the state file names.
    bool to_create = false;

    bool Unsuffixed() const { return part == final_name; }
};

// A name of the download folder with a number before its extension:
// ("holiday video.avi", 1) gives "holiday video (1).avi".
QString Numbered_Name(const QString& name, int n);

// Whether a line of the state file names a partial file: a safe name of the
// download folder (core/safe_file_name.h) that ends in ".part".
bool Is_Part_Name(const QString& name);

} // namespace qv
