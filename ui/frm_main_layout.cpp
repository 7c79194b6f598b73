// The main window's size and place: the width rule of the tables and
// the title-bar buttons, the extra rows of a taller window, and Main_Pos.
#include "ui/frm_main.h"

#include "core/text_numbers.h"

#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace qv {

namespace {

const QString Maximized_Piece = QStringLiteral("max");

} // namespace

void frm_Main::Lay_Out_Width(int w)
{
    for (List_View* v : Tables())
        v->resize(std::max(w - v->x() - 10, 0), v->height());
    lbl_Stats[1]->resize(w - Min_Width, lbl_Stats[1]->height());
    lbl_Hashing->move(w - Hashing_Width, lbl_Hashing->y());
    for (int i = 0; i < 3; ++i)
        Butt_Title[size_t(i)]->move(w - 55 + 15 * i, 6);
}

void frm_Main::Remember_Places()
{
    const auto kept = [this](const QWidget* w) {
        return std::any_of(places_.cbegin(), places_.cend(), [w](const Built_In_Place& p) { return p.widget == w; });
    };
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || kept(child))
            continue;
        int group = -1;
        for (int v = 0; v < 6 && group < 0; ++v)
            if (view_controls_[size_t(v)].contains(child))
                group = v;
        for (int s = 0; s < 3 && group < 0; ++s)
            if (slot_controls_[size_t(s)].contains(child))
                group = 10 + s;
        places_.push_back({child, child->geometry(), group});
    }
}

void frm_Main::Lay_Out_Height(int h)
{
    const int extra = std::max(h - Fixed_Height, 0);
    // The tables of each view or slot, top first, and the rows each one takes.
    QHash<int, QList<std::pair<QRect, int>>> tables;
    for (const Built_In_Place& p : places_)
        if (qobject_cast<List_View*>(p.widget))
            tables[p.group].push_back({p.place, 0});
    for (auto& list : tables) {
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first.y() < b.first.y(); });
        const int n = int(list.size());
        for (int i = 0; i < n; ++i)
            list[i].second = extra * (i + 1) / n - extra * i / n;
    }
    for (const Built_In_Place& p : places_) {
        int down = 0;
        int taller = 0;
        if (p.group < 0) {
            // The status line stays at the foot of the window.
            if (p.place.top() >= Fixed_Height - 30)
                down = extra;
        } else {
            for (const auto& [table, rows] : tables.value(p.group)) {
                if (table == p.place)
                    taller = rows;
                else if (table.bottom() < p.place.top())
                    down += rows;
            }
        }
        if (taller > 0 || qobject_cast<List_View*>(p.widget))
            p.widget->setGeometry(p.widget->x(), p.place.y() + down, p.widget->width(), p.place.height() + taller);
        else
            p.widget->move(p.widget->x(), p.place.y() + down);
    }
}

void frm_Main::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (isMinimized())
        return;
    // The built-in height is the least; the window may grow taller.
    if (height() < Fixed_Height || width() < Min_Width) {
        resize(std::max(width(), Min_Width), std::max(height(), Fixed_Height));
        return;
    }
    Lay_Out_Height(height());
    Lay_Out_Width(width());
}

void frm_Main::Place_Window(const QString& main_pos)
{
    const QStringList pieces = main_pos.split(u';');
    auto piece = [&](int n, int current) {
        if (n >= pieces.size() || !Is_Numeric(pieces[n]))
            return current;
        return int(Round_Half_Even(Val(pieces[n]) / Twips_Per_Pixel));
    };
    const int w = piece(0, width());
    const int top = piece(1, y());
    const int left = piece(2, x());
    // A fourth piece, the height, follows the three when the window was made taller.
    const int h = piece(3, Fixed_Height);
    // A maximized window adds the word "max" after them; the pieces before
    // are its normal place, where un-maximizing brings it back.
    const bool maximized = pieces.size() > 3 && pieces.sliced(3).contains(Maximized_Piece);
    resize(std::max(w, Min_Width), std::max(h, Fixed_Height));
    move(left, top);
    // A place saved on a larger desktop must not leave the window out of
    // reach: with no screen showing its title bar it goes back to its
    // built-in place.
    const QRect title_bar(left, top, std::min(width(), 254), 24);
    bool reachable = QGuiApplication::screens().isEmpty();
    for (QScreen* screen : QGuiApplication::screens())
        reachable = reachable || screen->availableGeometry().intersects(title_bar);
    if (!reachable)
        move(Built_In_Left, Built_In_Top);
    start_maximized_place_ = maximized ? geometry() : QRect();
}

QString frm_Main::Main_Pos(const QString&)
{
    if (windowState() & Qt::WindowMinimized)
        return QStringLiteral("min");
    // The normal place of a maximized window, so that it comes back there.
    const QRect r = !isMaximized()                     ? geometry()
                    : start_maximized_place_.isValid() ? start_maximized_place_
                                                       : normalGeometry();
    const QPoint at = isMaximized() ? r.topLeft() : pos();
    QString text = QString::number(r.width() * Twips_Per_Pixel) + u';' + QString::number(at.y() * Twips_Per_Pixel) +
                   u';' + QString::number(at.x() * Twips_Per_Pixel);
    if (r.height() != Fixed_Height || isMaximized())
        text += u';' + QString::number(r.height() * Twips_Per_Pixel);
    if (isMaximized())
        text += u';' + Maximized_Piece;
    return text;
}

} // namespace qv
