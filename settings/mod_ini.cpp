#include "settings/mod_ini.h"

namespace qv {

QString Read_Ini_Value(const QString&, const QString&, const QString&, const QString& d) { return d; }
bool Write_Ini_Value(const QString&, const QString&, const QString&, const QString&) { return false; }

} // namespace qv
