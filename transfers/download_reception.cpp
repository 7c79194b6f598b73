#include "core/process_state.h"

namespace qv {

void Sockets::Put_Download_Bytes_InFile() {}
void Servent::Resume_Download(const QString&) {}
void Servent::Abort_Download(const QString&) {}
void Servent::Clear_Download() {}
void Servent::Download_Reply_Header(int) {}
void Servent::Download_Remote_Close(int) {}
void Servent::Download_Error(int, int, const QString&) {}
void Servent::Download_Overflow(int) {}
void Servent::Butt_Downloads_Click(int) {}

} // namespace qv
