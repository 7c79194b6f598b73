#include "core/process_state.h"

namespace qv {

void Sockets::Handle_Push(const QString&, int) {}

} // namespace qv
