#include "ui/progress_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

namespace qv {

std::optional<double> Progress_Delegate::Percent_Of(const QString& status)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)%"));
    const QRegularExpressionMatch m = leading.match(status);
    if (!m.hasMatch())
        return std::nullopt;
    return std::clamp(m.captured(1).toDouble(), 0.0, 100.0);
}

void Progress_Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const std::optional<double> percent = Percent_Of(opt.text);
    if (!percent) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The cell's background first, then the bar, then the text over both.
    const QString text = opt.text;
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    QRect bar = opt.rect.adjusted(1, 2, -1, -2);
    bar.setWidth(int(bar.width() * *percent / 100.0 + 0.5));
    QColor fill = opt.palette.color(QPalette::Highlight);
    fill.setAlpha(110);
    painter->save();
    painter->fillRect(bar, fill);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    painter->setFont(opt.font);
    painter->drawText(text_rect.adjusted(2, 0, -2, 0), int(opt.displayAlignment),
                      opt.fontMetrics.elidedText(text, Qt::ElideRight, text_rect.width() - 4));
    painter->restore();
}

} // namespace qv
