#include "core/process_state.h"

namespace qv {

void Sockets::Process_Descriptors() {}
void Sockets::Remove_Descriptor(int) {}
void Sockets::Handle_Ping(const QString&, int) {}
void Sockets::Handle_Pong(const QString&, int) {}

} // namespace qv
