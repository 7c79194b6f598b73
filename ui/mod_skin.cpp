#include "ui/mod_skin.h"

#include <QPainter>

namespace qv {

const QImage& Skin::Builtin()
{
    static const QImage builtin = [] {
        QImage img(QStringLiteral(":/skin.png"));
        if (img.isNull()) {
            // The resource is compiled in; this only guards a broken build.
            img = QImage(Skin_Layout::Width, Skin_Layout::Height, QImage::Format_RGB32);
            img.fill(QColor(43, 58, 85));
            img.setPixelColor(Skin_Layout::Text_Sample, Qt::white);
        }
        return img.convertToFormat(QImage::Format_RGB32);
    }();
    return builtin;
}

Skin::Skin() : pic_(Builtin())
{
}

void Skin::Use_Builtin()
{
    pic_ = Builtin();
}

bool Skin::Load(const QString& path)
{
    QImage image;
    if (path.isEmpty() || !image.load(path))
        return false;
    return Load(image);
}

bool Skin::Load(const QImage& image)
{
    if (image.isNull())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (rgb.width() >= Skin_Layout::Width && rgb.height() >= Skin_Layout::Height) {
        pic_ = rgb;
        return true;
    }
    // A small picture covers the built-in image from the top left corner;
    // what it does not reach keeps the built-in pixels, so every button still
    // has a picture and both colour samples exist.
    QImage composed = Builtin().copy();
    {
        QPainter p(&composed);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, rgb);
    }
    pic_ = composed;
    return true;
}

QColor Skin::Text_Colour() const
{
    return pic_.pixelColor(Skin_Layout::Text_Sample);
}

QColor Skin::Back_Colour() const
{
    return pic_.pixelColor(Skin_Layout::Back_Sample);
}

QPixmap Skin::Picture(const Skin_Rect& r, bool pressed) const
{
    const int top = pressed && r.pressed_top >= 0 ? r.pressed_top : r.top;
    return QPixmap::fromImage(pic_.copy(r.left, top, r.width, r.height));
}

} // namespace qv
