// Draws the built-in skin image, ui/resources/skin.png: every button picture
// of the main window in light text on a dark button, its pressed picture in
// yellow, the title bar with the program's icon and name, and the two colour
// samples.
// Run once at development time (tools/make_skin.sh); the image is committed
// and compiled into the program.
#include "ui/mod_skin.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qv;
namespace L = Skin_Layout;

namespace {

const QColor Slate(43, 58, 85);         // window background: dark slate blue
const QColor White(255, 255, 255);      // text colour
const QColor Face_Top(70, 88, 124);     // button face, top of its gradient
const QColor Face_Bottom(30, 40, 62);   // button face, bottom
const QColor Edge_Light(126, 146, 184); // raised border, top and left
const QColor Edge_Dark(14, 19, 31);     // raised border, bottom and right
const QColor Caption(232, 238, 247);    // normal caption
const QColor Yellow(255, 216, 0);       // pressed caption

QFont Caption_Font(int pixel_size, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans Condensed"));
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// One caption face for every button; a caption too long for its button is
// set a little tighter, then smaller.
void Draw_Caption(QPainter& p, const QRect& r, const QString& text, const QColor& colour, int shift)
{
    QFont f = Caption_Font(10, true);
    for (int spacing = 100; spacing >= 86 && QFontMetrics(f).horizontalAdvance(text) > r.width() - 4; spacing -= 2)
        f.setLetterSpacing(QFont::PercentageSpacing, spacing);
    for (int size = 9; size >= 7 && QFontMetrics(f).horizontalAdvance(text) > r.width() - 4; --size)
        f.setPixelSize(size);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r.translated(shift, shift), Qt::AlignCenter, text);
}

void Draw_Button(QPainter& p, const QRect& r, const QString& text, bool pressed)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, pressed ? Face_Bottom : Face_Top);
    g.setColorAt(1, pressed ? Face_Top.darker(115) : Face_Bottom);
    p.fillRect(r, g);
    const QColor top_left = pressed ? Edge_Dark : Edge_Light;
    const QColor bottom_right = pressed ? Edge_Light : Edge_Dark;
    p.setPen(top_left);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottom_right);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    Draw_Caption(p, r.adjusted(1, 1, -1, -1), text, pressed ? Yellow : Caption, pressed ? 1 : 0);
}

void Draw_Pair(QPainter& p, const Skin_Rect& s, const QString& text)
{
    Draw_Button(p, QRect(s.left, s.top, s.width, s.height), text, false);
    Draw_Button(p, QRect(s.left, s.pressed_top, s.width, s.height), text, true);
}

// Help "?", minimize "_" and close "x" in a 13 x 11 box.
void Draw_Title_Button(QPainter& p, int which, int left, int top, bool pressed)
{
    const QRect r(left, top, 13, 11);
    p.fillRect(r, pressed ? Face_Bottom : Face_Top);
    p.setPen(pressed ? Edge_Dark : Edge_Light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pressed ? Edge_Light : Edge_Dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    const QColor ink = pressed ? Yellow : Caption;
    p.setPen(QPen(ink, 1));
    const int x = left + 3, y = top + 2;
    if (which == 0) {
        p.setFont(Caption_Font(9, true));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
    } else if (which == 1) {
        p.fillRect(QRect(x, y + 5, 7, 2), ink);
    } else {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawLine(x, y, x + 6, y + 6);
        p.drawLine(x + 1, y, x + 6, y + 5);
        p.drawLine(x + 6, y, x, y + 6);
        p.drawLine(x + 5, y, x, y + 5);
        p.setRenderHint(QPainter::Antialiasing, true);
    }
}

// The title bar shows the program's own icon, the one of the window, the tray
// and the desktop entry.
void Draw_Title_Bar(QPainter& p, const QImage& icon)
{
    const QRect r(L::Title_Bar.left, L::Title_Bar.top, L::Title_Bar.width, L::Title_Bar.height);
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, Face_Top);
    g.setColorAt(1, Slate);
    p.fillRect(r, g);
    p.drawImage(QRect(r.left() + 4, r.top() + 2, 20, 20),
                icon.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    QFont f = Caption_Font(14, true);
    f.setFamily(QStringLiteral("DejaVu Sans"));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    p.setFont(f);
    p.setPen(White);
    p.drawText(QRect(r.left() + 28, r.top(), 120, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Quorvane"));
}

// The sample pixels, each in a small swatch so that a skin maker sees them.
void Draw_Samples(QPainter& p)
{
    p.fillRect(QRect(L::Text_Sample.x() - 4, L::Text_Sample.y() - 4, 9, 9), White);
    p.fillRect(QRect(L::Back_Sample.x() - 4, L::Back_Sample.y() - 4, 9, 9), Slate);
    p.setPen(Edge_Dark);
    p.drawRect(QRect(L::Text_Sample.x() - 5, L::Text_Sample.y() - 5, 10, 10));
    p.drawRect(QRect(L::Back_Sample.x() - 5, L::Back_Sample.y() - 5, 10, 10));
}

// 256 colours, as the classic skins were: the most frequent colours of the
// drawing, the two samples always among them.
QImage To_256_Colours(const QImage& img)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++counts[img.pixel(x, y)];
    std::vector<std::pair<int, QRgb>> by_count;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        by_count.push_back({it.value(), it.key()});
    std::sort(by_count.begin(), by_count.end(), [](auto& a, auto& b) { return a.first > b.first; });
    QList<QRgb> table = {White.rgb(), Slate.rgb()};
    for (const auto& [n, rgb] : by_count) {
        if (table.size() >= 256)
            break;
        if (!table.contains(rgb))
            table.push_back(rgb);
    }
    return img.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither | Qt::AvoidDither);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_skin OUTPUT.png ICON.png\n");
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[2]));
    if (icon.isNull()) {
        std::fprintf(stderr, "make_skin: cannot read the icon %s\n", argv[2]);
        return 1;
    }
    QImage img(L::Width, L::Height, QImage::Format_RGB32);
    img.fill(Slate);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    const char* views[] = {"Connections", "Uploads", "Downloads", "Search", "Monitor", "Statistics", "Config"};
    QList<std::pair<Skin_Rect, QString>> buttons;
    for (int i = 0; i < 7; ++i)
        buttons.push_back({L::View_Button(i), QString::fromLatin1(views[i])});
    buttons += {{L::Remove, QStringLiteral("Remove")},
                {L::Add, QStringLiteral("Add")},
                {L::Clear, QStringLiteral("Clear")},
                {L::Get_More, QStringLiteral("Get More")},
                {L::Connect, QStringLiteral("Connect")},
                {L::Search, QStringLiteral("Search")},
                {L::Stop, QStringLiteral("Stop")},
                {L::Abort_Selected, QStringLiteral("Abort Selected")},
                {L::Resume_Selected, QStringLiteral("Resume Selected")},
                {L::Clear_Completed, QStringLiteral("Clear Completed")},
                {L::Download_Selected, QStringLiteral("Download Selected")}};
    for (const auto& [rect, text] : buttons)
        Draw_Pair(p, rect, text);
    for (int i = 0; i < 3; ++i) {
        const Skin_Rect t = L::Title_Button(i);
        Draw_Title_Button(p, i, t.left, t.top, false);
        Draw_Title_Button(p, i, t.left, t.pressed_top, true);
    }
    Draw_Title_Bar(p, icon);
    Draw_Samples(p);
    p.end();

    const QImage out = To_256_Colours(img);
    if (out.pixel(L::Text_Sample) != White.rgb() || out.pixel(L::Back_Sample) != Slate.rgb()) {
        std::fprintf(stderr, "make_skin: the colour samples did not survive the palette\n");
        return 1;
    }
    if (!out.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "make_skin: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
