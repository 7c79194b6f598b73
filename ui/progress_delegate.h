#pragma once
// Draws a transfer's status cell as a bar filled to the percentage its text
// begins with ("14.47% 136.4k/s Rem: 38 s"), the text unchanged on top. A
// status without a leading percentage ("Connecting", "Complete") is drawn as
// plain text.
#include <QStyledItemDelegate>
#include <optional>

namespace qv {

class Progress_Delegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The percentage a status begins with, held to 0..100; none when it begins with no "N%".
    static std::optional<double> Percent_Of(const QString& status);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace qv
