#pragma once
// A listening port given for one run only (the command line's --port): the
// servent's first listening takes it, while the port box, and so the settings
// file, keeps the saved port. Later changes of the port box listen as usual.
#include <optional>

class QObject;

namespace qv {

void Set_Run_Port(QObject& servent, int port);
// The run's port, once: the call forgets it.
std::optional<int> Take_Run_Port(QObject& servent);

} // namespace qv
