#include "core/process_state.h"

namespace qv {

void Servent::tmr_Upload_Timer() {}
void Servent::Set_sld_Throttle(int) {}
void Servent::Upload_Remote_Close(int) {}
void Servent::Upload_Error(int, int, const QString&) {}
void Servent::Upload_Overflow(int) {}
void Servent::Abort_Upload(const QString&) {}
void Servent::Clear_Uploads() {}
void Servent::Butt_Uploads_Click(int) {}

} // namespace qv
