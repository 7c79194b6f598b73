#include "connections/hosts.h"

namespace qv {

Host* Hosts::Item(const QString&) { return nullptr; }
Host* Hosts::Item(int) { return nullptr; }
bool Hosts::Add(const Host&) { return false; }
void Hosts::Clear() {}
bool Is_Valid_IP(const QString&, bool) { return false; }

} // namespace qv
