#include "ui/frm_status.h"

#include <QPlainTextEdit>

namespace qv {

frm_Status::frm_Status(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frm_Status"));
    setWindowTitle(QStringLiteral("Socket Status"));
    setFixedSize(371, 546);

    txt_Status = new QPlainTextEdit(this);
    txt_Status->setObjectName(QStringLiteral("txt_Status"));
    txt_Status->setGeometry(2, 2, 367, 541);
    txt_Status->setReadOnly(true);
    // Long status lines scroll sideways rather than wrap, so each slot stays one line.
    txt_Status->setLineWrapMode(QPlainTextEdit::NoWrap);
    txt_Status->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_Status->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void frm_Status::Show_Report(const QString& report)
{
    QString text = report;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    txt_Status->setPlainText(text);
    show();
    raise();
}

} // namespace qv
