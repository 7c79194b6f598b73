#include "ui/prompts_gui.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace qv {

QString Gui_Prompts::Default_Title()
{
    return QStringLiteral("Quorvane");
}

void Gui_Prompts::Message_Box(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title.isEmpty() ? Default_Title() : title, text, QMessageBox::Ok, owner_);
    // Texts may hold a peer's words: "<b>" is shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> Gui_Prompts::Input_Box(const QString& prompt, const QString& title, const QString& default_text)
{
    bool ok = false;
    const QString text = QInputDialog::getText(owner_, title.isEmpty() ? Default_Title() : title, prompt,
                                               QLineEdit::Normal, default_text, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void Gui_Prompts::Set_Clipboard(const QString& text)
{
    if (QClipboard* c = QGuiApplication::clipboard())
        c->setText(text, QClipboard::Clipboard);
}

QUrl Gui_Prompts::Target_Url(const QString& target)
{
    const QString t = target.trimmed();
    static const char* schemes[] = {"http:", "https:", "ftp:", "mailto:", "file:"};
    for (const char* s : schemes)
        if (t.startsWith(QLatin1String(s), Qt::CaseInsensitive))
            return QUrl(t, QUrl::TolerantMode);
    return QUrl::fromLocalFile(QFileInfo(t).absoluteFilePath());
}

void Gui_Prompts::Open_With_Shell(const QString& target)
{
    if (target.trimmed().isEmpty())
        return;
    QDesktopServices::openUrl(Target_Url(target));
}

} // namespace qv
