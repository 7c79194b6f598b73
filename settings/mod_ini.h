#pragma once
// The settings file: a classic profile file (sections, key=value, CR LF).
// Reads see at most the first 499 characters of a value; writes create the
// file, the section and the key as needed and keep the rest of the file as
// it was (other keys, other sections, comments).
#include <QString>

namespace qv {

QString Read_Ini_Value(const QString& section, const QString& key, const QString& file,
                       const QString& default_value);
bool Write_Ini_Value(const QString& section, const QString& key, const QString& value, const QString& file);

} // namespace qv
