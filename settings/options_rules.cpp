#include "core/process_state.h"

namespace qv {

bool Servent::Ban_Search(const QString&) { return false; }
void Servent::cmd_Save_Path_Chosen(const QString&) {}
void Servent::cmd_Add_Share_Folder_Chosen(const QString&) {}
void Servent::cmd_Rescan_Click() {}
void Servent::Set_chk_Path(bool) {}
void Servent::Set_chk_Scan_All(bool) {}
void Servent::Set_txt_Search_Num_To_Return(const QString&) {}
void Servent::Set_chk_ForceIP(bool) {}
void Servent::cmd_Update_Click() {}
void Servent::Set_cmb_ConSpeed(int) {}
void Servent::Set_txt_ConSpeed(const QString&) {}
void Servent::cmd_Spam_Click(int, int) {}
void Servent::Set_chk_Ignore(int, bool) {}
void Servent::cmd_Restore_Connects_Click() {}
void Servent::cmd_Apply_New_Connects_Click() {}
void Servent::Set_txt_MaxTTL(const QString&) {}
void Servent::Set_txt_MYTTL(const QString&) {}
void Servent::Set_txt_Host_Num(const QString&) {}
void Servent::Set_chk_Hits(bool) {}
void Servent::Set_txt_Mon_Show(const QString&) {}
void Servent::lv_Monitor_DblClick() {}
void Servent::Set_chk_Sort(bool) {}
void Servent::Set_chk_Sort_Search(int, bool) {}

} // namespace qv
