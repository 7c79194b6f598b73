#include "connections/run_port.h"

#include <QObject>
#include <QVariant>

namespace qv {

namespace {

// Kept on the servent object itself, so that every servent of a process has its own.
constexpr char Property[] = "qv_run_port";

} // namespace

void Set_Run_Port(QObject& servent, int port)
{
    servent.setProperty(Property, port);
}

std::optional<int> Take_Run_Port(QObject& servent)
{
    const QVariant v = servent.property(Property);
    if (!v.isValid())
        return std::nullopt;
    servent.setProperty(Property, QVariant());
    return v.toInt();
}

} // namespace qv
