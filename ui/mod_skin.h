#pragma once
// Skins: one image holds every button picture of the main window, normal and
// pressed, the title-bar picture and two sample pixels that give the window its
// text and background colours. The program carries a built-in image; the user
// may load any BMP or JPEG instead.
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QString>

namespace qv {

// A picture of the skin image: its normal rectangle at left,top and, for a
// button, the pressed one at left,pressed_top (-1: no pressed picture).
struct Skin_Rect {
    int left, top, pressed_top, width, height;
};

namespace Skin_Layout {
constexpr int Width = 448;
constexpr int Height = 216;
constexpr QPoint Text_Sample{396, 145};
constexpr QPoint Back_Sample{409, 145};

// The view buttons Connections .. Config, index 0 to 6.
constexpr Skin_Rect View_Button(int i)
{
    return {64 * i, 0, 24, 64, 24};
}
constexpr Skin_Rect Remove{0, 48, 72, 64, 24};
constexpr Skin_Rect Add{64, 48, 72, 64, 24};
constexpr Skin_Rect Clear{128, 48, 72, 64, 24};
constexpr Skin_Rect Get_More{192, 48, 72, 64, 24};
constexpr Skin_Rect Connect{256, 48, 72, 64, 24};
constexpr Skin_Rect Search{320, 48, 72, 64, 24};
constexpr Skin_Rect Stop{384, 48, 72, 64, 24};
constexpr Skin_Rect Abort_Selected{0, 96, 120, 96, 24};
constexpr Skin_Rect Resume_Selected{96, 96, 120, 96, 24};
constexpr Skin_Rect Clear_Completed{192, 96, 120, 96, 24};
constexpr Skin_Rect Download_Selected{288, 96, 120, 96, 24};
// Help, minimize, close.
constexpr Skin_Rect Title_Button(int i)
{
    return {i == 0 ? 396 : i == 1 ? 409 : 435, 170, 181, 13, 11};
}
constexpr Skin_Rect Title_Bar{0, 192, -1, 200, 24};
} // namespace Skin_Layout

// Skin_Pic: the current skin image.
class Skin {
public:
    Skin(); // the built-in image
    // Loads a picture file. A file that is no picture leaves the skin as it
    // was and answers false. A picture smaller than the layout shows the
    // built-in image's pixels where it does not reach.
    bool Load(const QString& path);
    bool Load(const QImage& image);
    void Use_Builtin();

    const QImage& Pic() const { return pic_; }
    QColor Text_Colour() const;
    QColor Back_Colour() const;
    // base with the skin's two colours in every role a window, a dialog, a
    // message box or a menu paints with; the frame and selection shades are
    // derived from them so that text stays readable on any skin.
    QPalette Palette(QPalette base) const;
    // The rectangle's normal or pressed picture, copied unchanged.
    QPixmap Picture(const Skin_Rect& r, bool pressed) const;

    static const QImage& Builtin();

private:
    QImage pic_;
};

} // namespace qv
