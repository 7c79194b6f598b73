#include "library/shared_files.h"

namespace qv {

void Shared_Files::Scan_Files(const Scan_Options&) {}
const Shared_File* Shared_Files::Item(const QString&) const { return nullptr; }
const Shared_File* Shared_Files::Item(int) const { return nullptr; }
void Shared_Files::Search_Files(const QString&, int, bool) {}
bool Shared_Files::Is_Shared_Extension(const QString&) const { return false; }
bool Shared_Files::Matches_Search(const QString&, const QString&) { return false; }
QString Shared_Files::Normalise_Query(const QString& q) { return q; }
Shared_File& Shared_Files::Add_Shared_File(const QString&, const QString&, double) { static Shared_File f; return f; }
void Shared_Files::Clear_Shared_Files() {}
void Shared_Files::Scan_Folder(const QString&, const Scan_Options&) {}
void Shared_Files::Clear_Search_Results() {}

} // namespace qv
