#include "ui/embedded_pictures.h"

#include <QPixmap>

namespace qv {

QIcon Program_Icon()
{
    return QIcon(QPixmap::fromImage(Embedded_Icon.Image()));
}

} // namespace qv
