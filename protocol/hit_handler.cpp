#include "core/process_state.h"

namespace qv {

void Sockets::Handle_Query_Hit(const QString&, int) {}

} // namespace qv
