#include "core/process_state.h"

namespace qv {

void Servent::Do_Upload(const QString&, int) {}

} // namespace qv
