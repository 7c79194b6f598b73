#pragma once
// The settings file read from bytes in memory. Load_Settings is a thin wrapper
// that reads the file and hands its bytes here, so a test or a fuzz target
// reads a file's worth of bytes without touching a file.
#include "settings/settings.h"

#include <QByteArray>

namespace qv {

class Ini_File;

// The settings record the keys of the file give, each key that is absent or
// unusable at its default. program_folder is the skin folder's default.
Settings Read_Settings(const Ini_File& ini, const QString& program_folder);
Settings Read_Settings(const QByteArray& file_bytes, const QString& program_folder);

} // namespace qv
