#include "ui/tab_rows.h"

#include "ui/accessible_widgets.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolTip>

namespace qv {

namespace {
constexpr int Text_Padding = 12;
constexpr int Row_Height_Max = 19;
} // namespace

Tab_Rows::Tab_Rows(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    Install_Accessible_Widgets();
}

int Tab_Rows::addTab(const QString& text)
{
    Tab t;
    t.text = text;
    tabs_.push_back(t);
    if (current_ < 0)
        current_ = 0;
    Lay_Out();
    return count() - 1;
}

void Tab_Rows::setTabToolTip(int n, const QString& tip)
{
    if (Valid(n))
        tabs_[n].tip = tip;
}

void Tab_Rows::setTabData(int n, const QVariant& data)
{
    if (Valid(n))
        tabs_[n].data = data;
}

void Tab_Rows::setCurrentIndex(int n)
{
    if (!Valid(n) || n == current_)
        return;
    current_ = n;
    update();
    if (hasFocus()) {
        // A screen reader follows the chosen tab as it does a tab bar's.
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(n);
        QAccessible::updateAccessibility(&focus);
    }
    Q_EMIT currentChanged(n);
}

int Tab_Rows::Natural_Row_Height() const
{
    return std::min(fontMetrics().height() + 7, Row_Height_Max);
}

int Tab_Rows::Row_Height() const
{
    // A strip given less height than its rows would take shares it out.
    const int rows = std::max(rowCount(), 1);
    return std::min(Natural_Row_Height(), std::max(height(), rows) / rows);
}

void Tab_Rows::Lay_Out()
{
    rows_.clear();
    const int room = std::max(width(), 1);
    int used = 0;
    for (int n = 0; n < count(); ++n) {
        tabs_[n].width = fontMetrics().horizontalAdvance(tabs_[n].text) + Text_Padding;
        if (rows_.isEmpty() || (used + tabs_[n].width > room && !rows_.last().isEmpty())) {
            rows_.push_back({});
            used = 0;
        }
        rows_.last().push_back(n);
        used += tabs_[n].width;
    }
    updateGeometry();
    update();
}

int Tab_Rows::Row_Of(int n) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (rows_[r].contains(n))
            return r;
    return -1;
}

int Tab_Rows::Drawn_Row(int row) const
{
    const int selected = Row_Of(current_);
    if (selected < 0 || row == selected)
        return selected < 0 ? row : rowCount() - 1;
    return row < selected ? row : row - 1;
}

QRect Tab_Rows::tabRect(int n) const
{
    const int row = Row_Of(n);
    if (row < 0)
        return {};
    const QList<int>& tabs = rows_[row];
    // Where the tabs take more than one row, every row spans the whole width.
    int natural = 0;
    for (int t : tabs)
        natural += tabs_[t].width;
    const int spare = rowCount() > 1 ? std::max(width() - natural, 0) : 0;
    int x = 0;
    for (int i = 0; i < tabs.size(); ++i) {
        const int extra = spare * (i + 1) / int(tabs.size()) - spare * i / int(tabs.size());
        const int w = tabs_[tabs[i]].width + extra;
        if (tabs[i] == n)
            return QRect(x, Drawn_Row(row) * Row_Height(), w, Row_Height());
        x += w;
    }
    return {};
}

int Tab_Rows::tabAt(const QPoint& pos) const
{
    for (int n = 0; n < count(); ++n)
        if (tabRect(n).contains(pos))
            return n;
    return -1;
}

QSize Tab_Rows::sizeHint() const
{
    return QSize(width(), std::max(rowCount(), 1) * Natural_Row_Height());
}

bool Tab_Rows::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int n = tabAt(help->pos());
        if (n >= 0 && !tabs_[n].tip.isEmpty())
            QToolTip::showText(help->globalPos(), tabs_[n].tip, this, tabRect(n));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void Tab_Rows::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The rows behind first, the current tab last, over its neighbours.
    QList<int> order;
    for (int drawn = 0; drawn < rowCount(); ++drawn)
        for (int r = 0; r < rowCount(); ++r)
            if (Drawn_Row(r) == drawn)
                for (int n : rows_[r])
                    if (n != current_)
                        order.push_back(n);
    if (Valid(current_))
        order.push_back(current_);
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    for (int n : order) {
        QStyleOptionTab opt;
        opt.initFrom(this);
        opt.shape = QTabBar::RoundedNorth;
        opt.rect = tabRect(n);
        opt.text = tabs_[n].text;
        const QList<int>& row = rows_[Row_Of(n)];
        opt.position = row.size() == 1    ? QStyleOptionTab::OnlyOneTab
                       : row.first() == n ? QStyleOptionTab::Beginning
                       : row.last() == n  ? QStyleOptionTab::End
                                          : QStyleOptionTab::Middle;
        opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        if (n == current_) {
            opt.state |= QStyle::State_Selected;
            if (hasFocus())
                opt.state |= QStyle::State_HasFocus;
        } else if (underMouse() && opt.rect.contains(pointer)) {
            opt.state |= QStyle::State_MouseOver;
        }
        style()->drawControl(QStyle::CE_TabBarTab, &opt, &p, this);
    }
}

void Tab_Rows::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const int n = tabAt(e->position().toPoint());
    if (n >= 0)
        setCurrentIndex(n);
}

void Tab_Rows::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left: setCurrentIndex(current_ - 1); break;
    case Qt::Key_Right: setCurrentIndex(current_ + 1); break;
    case Qt::Key_Home: setCurrentIndex(0); break;
    case Qt::Key_End: setCurrentIndex(count() - 1); break;
    default: QWidget::keyPressEvent(e); return;
    }
}

void Tab_Rows::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Lay_Out();
}

} // namespace qv
