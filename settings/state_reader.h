#pragma once
// The state file read from bytes in memory. Load_State_File is a thin wrapper
// that reads the file and puts what this gives into the host catcher and the
// pending downloads, so a test or a fuzz target reads a file's worth of bytes
// without touching a file.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qv {

struct State_File_Contents {
    QStringList hosts; // the host lines, in file order, repeats included
    QString pending;   // the downloads section in the form of Pending_Downloads
};

// Only the first Max_State_Bytes and Max_State_Lines of a damaged file count.
constexpr qint64 Max_State_Bytes = 8 * 1024 * 1024;
constexpr int Max_State_Lines = 100000;

State_File_Contents Read_State(QByteArray file_bytes);

struct Pending_Entry {
    QString name;
    QString location;
    QString part; // the download's partial file; empty in an entry of an older version
};

// The entries of a Pending_Downloads text that name a download, in order.
QList<Pending_Entry> Pending_Entries(const QString& pending);

} // namespace qv
