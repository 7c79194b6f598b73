#include "core/process_state.h"

namespace qv {

void Sockets::Handle_Query(const QString&, int) {}
bool Sockets::Search_Is_Banned(const QString&) { return false; }

} // namespace qv
