#include "ui/png_resource.h"

#include <QImageReader>
#include <QPixmap>

namespace qv {

QImage Read_Png_Resource(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QIcon Program_Icon()
{
    const QImage image = Read_Png_Resource(QStringLiteral(":/quorvane.png"));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace qv
