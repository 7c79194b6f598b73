#include "core/process_state.h"

namespace qv {

void Servent::Queue_Download(const QString&, double, const QString&) {}
void Servent::Flood_DL_From_Queue() {}
void Servent::Start_Download(const QString&, double, const QString&, bool) {}
void Servent::Push_Download_Giv(int, const QString&) {}
QString Servent::Download_Request(int, bool) const { return {}; }
QString Servent::Local_File_Path(const QString&) const { return {}; }
void Servent::Set_txt_MaxDL(const QString&) {}
void Servent::Butt_Download_Click(int) {}
void Servent::lv_Search_DblClick(int) {}
void Servent::mnuSearch_Download(int) {}
void Servent::mnuSearch_Ignore(int) {}
void Servent::mnuSearch_Copy(int) {}
void Servent::Remove_Queue_Selected() {}
void Servent::Queue_Key(int, bool) {}

} // namespace qv
