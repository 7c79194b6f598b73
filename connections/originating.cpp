#include "core/process_state.h"

namespace qv {

void Servent::Do_Init() {}
void Servent::Do_Init_One(int) {}
void Servent::Do_Search(int) {}
void Servent::Butt_Search_Stop_Click(int) {}
void Servent::Send_Push_Request(const QString&) {}
void Servent::tmr_Push_Timer() {}
void Servent::Search_Timer_Timer() {}
bool Servent::Is_Peer_Connection(int) const { return false; }
void Servent::Send_Descriptor(int, const char*, int) {}

} // namespace qv
