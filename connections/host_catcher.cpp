#include "core/process_state.h"

namespace qv {

void Servent::Add_Host_To_Catcher(const Host&) {}

} // namespace qv
