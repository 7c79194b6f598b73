#pragma once
// File names that came from outside (a peer's hit, a magnet link, a reply, a
// state file written by an older version) made plain names of one folder
// before they reach the file system: no path, no control character, no
// hidden or special name, and short enough for any Linux file system.
#include <QString>

namespace qv {

// The longest file name (one path component) the file systems take, in bytes of UTF-8.
constexpr int Max_File_Name_Bytes = 255;
// An extension longer than this is no extension: it is cut like the rest.
constexpr int Max_Kept_Extension_Bytes = 32;

// The name made safe: "/", "\" and ":" become "_", as do control characters
// (C0, DEL, C1) and halves of a character pair; a leading dot becomes "_" (no
// hidden file, and "." or ".." never names a folder); an empty name becomes
// "_"; a name longer than max_bytes (in UTF-8) loses the end of its stem and
// keeps its extension. A safe name comes back unchanged.
QString Safe_File_Name(const QString& name, int max_bytes = Max_File_Name_Bytes);

// Whether a name is as Safe_File_Name leaves it (and fits max_bytes).
bool Is_Safe_File_Name(const QString& name, int max_bytes = Max_File_Name_Bytes);

} // namespace qv
