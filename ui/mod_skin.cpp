#include "ui/mod_skin.h"

#include "ui/embedded_pictures.h"

#include <QPainter>

namespace qv {

const QImage& Skin::Builtin()
{
    // The compiled-in pixels themselves: nothing is decoded or copied.
    static const QImage builtin = Embedded_Skin.Image();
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

namespace {

QColor Blend(const QColor& a, const QColor& b, double share_of_b)
{
    const auto mix = [&](int x, int y) { return int(x + (y - x) * share_of_b + 0.5); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

} // namespace

QPalette Skin::Palette(QPalette pal) const
{
    const QColor text = Text_Colour();
    const QColor back = Back_Colour();
    const bool dark = back.lightness() < 128;
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
            pal.setColor(group, role, back);
        pal.setColor(group, QPalette::AlternateBase, Blend(back, text, 0.06));
        const QColor ink = group == QPalette::Disabled ? Blend(text, back, 0.5) : text;
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                          QPalette::Link, QPalette::LinkVisited, QPalette::BrightText})
            pal.setColor(group, role, ink);
        pal.setColor(group, QPalette::PlaceholderText, Blend(text, back, 0.5));
        // A selection in the text colour with the background's colour on it
        // reads on every skin.
        pal.setColor(group, QPalette::Highlight, group == QPalette::Disabled ? Blend(text, back, 0.5) : text);
        pal.setColor(group, QPalette::HighlightedText, back);
        // Bevels and frames: lighter and darker shades of the background.
        pal.setColor(group, QPalette::Light, Blend(back, white, dark ? 0.3 : 0.6));
        pal.setColor(group, QPalette::Midlight, Blend(back, white, dark ? 0.15 : 0.3));
        pal.setColor(group, QPalette::Mid, Blend(back, dark ? white : black, 0.3));
        pal.setColor(group, QPalette::Dark, Blend(back, black, 0.45));
        pal.setColor(group, QPalette::Shadow, Blend(back, black, 0.7));
    }
    return pal;
}

QPixmap Skin::Picture(const Skin_Rect& r, bool pressed) const
{
    const int top = pressed && r.pressed_top >= 0 ? r.pressed_top : r.top;
    return QPixmap::fromImage(pic_.copy(r.left, top, r.width, r.height));
}

} // namespace qv
