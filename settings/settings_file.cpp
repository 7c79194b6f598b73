#include "core/process_state.h"

namespace qv {

void Servent::Load_Settings() {}
void Servent::Apply_Settings() {}
void Servent::Save_Settings() {}
void Servent::Set_Table_Columns() {}

} // namespace qv
