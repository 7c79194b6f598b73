#pragma once
// The socket status window: a fixed tool window with one read-only text box
// that shows the status report of every connection slot. It is filled when
// the user right-clicks Add on the Connections view and is not refreshed while
// it stays open; a new right-click rebuilds the text.
#include <QWidget>

class QPlainTextEdit;

namespace qv {

class frm_Status : public QWidget {
    Q_OBJECT
public:
    explicit frm_Status(QWidget* parent = nullptr);

    // Fills txt_Status with the report and shows the window, not modal.
    void Show_Report(const QString& report);

    QPlainTextEdit* txt_Status = nullptr;
};

} // namespace qv
