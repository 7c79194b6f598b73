#include "core/process_state.h"

namespace qv {

void Sockets::Get_Socket_Contents(qint64) {}
void Sockets::Trim_Bytes(qint64) {}
QString Sockets::Buffer_Text(qint64) const { return {}; }
void Sockets::Handshake_Out() {}
void Sockets::Handshake_In() {}
void Sockets::Overflow() {}

} // namespace qv
