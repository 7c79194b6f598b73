#include "core/process_state.h"

namespace qv {

void Servent::tmr_Update_Timer() {}

} // namespace qv
