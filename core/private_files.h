#pragma once
// The program's own files (settings, state, hash cache) hold what other users
// of the machine have no business reading (the servent identifier, the hosts
// and downloads): they are made readable by their owner only, whatever the
// umask, and so is a settings folder the program makes.
#include <QByteArray>
#include <QString>

namespace qv {

// Replaces the file at path with bytes: a new file is written beside it
// (mode 0600 before it holds a byte) and renamed over the old one, so a crash
// or a full disk never leaves a partly written file in place of the last good
// one. False when nothing was replaced, with the system's words in why.
bool Write_File_Atomically(const QString& path, const QByteArray& bytes, QString* why = nullptr);

// Makes the folder and the parents it lacks, each made 0700; folders that
// exist keep their mode. False, with why, when the folder is not there after.
bool Make_Private_Folder(const QString& path, QString* why = nullptr);

} // namespace qv
