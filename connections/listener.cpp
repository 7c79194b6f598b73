#include "core/process_state.h"

namespace qv {

void Servent::Init_Listen_Port() {}
int Servent::Get_New_Socket() { return -1; }
void Servent::Add_Connections(QString&) {}
void Servent::Flood_From_Catcher() {}
void Servent::Remove_Connection(const QString&) {}
void Servent::Accept_Connection(qintptr) {}
void Servent::On_Connected(int) {}
void Servent::On_Error(int, int, const QString&) {}
void Servent::On_Remote_Close(int) {}
void Servent::On_Release(int) {}
QString Servent::Status_Report() const { return {}; }
void Servent::Butt_Host_Click(int) {}
void Servent::txt_New_Connection_Enter() {}
void Servent::Set_txt_KeepConUp(const QString&) {}
void Servent::Set_txt_Incoming_Max(const QString&) {}
void Servent::lv_Host_Catcher_DblClick() {}

} // namespace qv
