#include "core/process_state.h"

namespace qv {

void Servent::Save_State_File() {}
void Servent::Load_State_File() {}
void Servent::Queue_Pending_Downloads() {}

} // namespace qv
