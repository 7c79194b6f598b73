#pragma once
// Where one servent's files live: its program folder, with the settings file
// (quorvane.ini), the state file (quorvane.net) and the hash cache
// (quorvane.hashes) in it. Several servents in one process each have their own.
#include <QDir>
#include <QString>

namespace qv {

class Program_Files {
public:
    explicit Program_Files(QString folder) : folder_(std::move(folder)) {}

    QString Program_Folder() const { return folder_; }
    QString Ini_Path() const { return In_Folder(QStringLiteral("quorvane.ini")); }
    QString Net_Path() const { return In_Folder(QStringLiteral("quorvane.net")); }
    QString Hash_Cache_Path() const { return In_Folder(QStringLiteral("quorvane.hashes")); }

private:
    QString In_Folder(const QString& name) const { return QDir(folder_).filePath(name); }
    QString folder_;
};

} // namespace qv
