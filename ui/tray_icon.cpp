#include "ui/tray_icon.h"

#include "ui/embedded_pictures.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace qv {

// The program's icon. The window wears it already when the tray is made at
// start: taking it from there shares its pixmap instead of making a second.
static QIcon Tray_Picture(QWidget* window)
{
    if (window && !window->windowIcon().isNull())
        return window->windowIcon();
    return Program_Icon();
}

Tray_Icon::Tray_Icon(QWidget* window, QObject* parent) : QObject(parent), window_(window)
{
    icon_ = new QSystemTrayIcon(Tray_Picture(window), this);
    icon_->setToolTip(QStringLiteral("Quorvane"));
    connect(icon_, &QSystemTrayIcon::activated, this, &Tray_Icon::On_Activated);
    Show_Message = [this](const QString& title, const QString& text) { icon_->showMessage(title, text); };

    Popup = new QMenu(QStringLiteral("Popup"), window);
    Popup->setObjectName(QStringLiteral("Popup"));
    mnuRestore = Popup->addAction(QStringLiteral("&Restore"));
    connect(mnuRestore, &QAction::triggered, this, &Tray_Icon::Restore);
    Popup->addSeparator();
    const char* views[6] = {"&Connections", "&Uploads", "&Downloads", "&Search", "&Monitor", "S&tatistics"};
    for (int i = 0; i < 6; ++i) {
        mnuView[size_t(i)] = Popup->addAction(QLatin1String(views[i]));
        connect(mnuView[size_t(i)], &QAction::triggered, this, [this, i] {
            Restore();
            Q_EMIT View_Requested(i);
        });
    }
    Popup->addSeparator();
    mnuPauseTransfers = Popup->addAction(QString());
    Show_Paused(false);
    connect(mnuPauseTransfers, &QAction::triggered, this, [this] { Q_EMIT Pause_Requested(!paused_); });
    Popup->addSeparator();
    mnuExit = Popup->addAction(QStringLiteral("&Exit"));
    connect(mnuExit, &QAction::triggered, this, &Tray_Icon::Exit);

    if (window_)
        window_->installEventFilter(this);
}

Tray_Icon::~Tray_Icon()
{
    if (window_)
        window_->removeEventFilter(this);
}

void Tray_Icon::Add_Tray_Icon()
{
    added_ = true;
    if (Tray_Available())
        icon_->show();
}

void Tray_Icon::Remove_Tray_Icon()
{
    added_ = false;
    icon_->hide();
}

void Tray_Icon::Notify(const QString& title, const QString& text)
{
    if (added_ && Tray_Available() && Show_Message)
        Show_Message(title, text);
}

QString Tray_Icon::Status_Tip(const QString& connections, const QString& in, const QString& out, bool paused)
{
    return QStringLiteral("Quorvane\n") + connections.trimmed() + QStringLiteral("\nIn: ") + in.trimmed() +
           QStringLiteral("  Out: ") + out.trimmed() + (paused ? QStringLiteral("\nAll transfers paused") : QString());
}

void Tray_Icon::Show_Paused(bool paused)
{
    paused_ = paused;
    mnuPauseTransfers->setText(paused ? QStringLiteral("Resume &All Transfers")
                                      : QStringLiteral("&Pause All Transfers"));
}

QString Tray_Icon::Download_Title(bool whole)
{
    return whole ? QStringLiteral("Download complete") : QStringLiteral("Download ended early");
}

QString Tray_Icon::Download_Text(const QString& file_name, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return path.isEmpty() ? file_name : file_name + QStringLiteral("\nin ") + QDir::toNativeSeparators(folder);
}

bool Tray_Icon::Closes_To_Tray() const
{
    // A session that ends closes the program for good: a window that stayed
    // would hold the logout up.
    return !exiting_ && !qApp->isSavingSession() && added_ && Tray_Available() && Close_To_Tray && Close_To_Tray();
}

void Tray_Icon::Exit()
{
    if (!window_)
        return;
    // Closing the main window unloads it, which ends the program; a window
    // closed while it waits in the tray saves its place as "min". A close
    // that the window refuses (the user keeps running transfers) leaves the
    // tray's own closing as it was.
    exiting_ = true;
    window_->close();
    exiting_ = false;
}

bool Tray_Icon::Window_Minimized_State() const
{
    return window_ && window_->isMinimized();
}

void Tray_Icon::Window_Minimized()
{
    if (!window_ || !window_->isMinimized())
        return;
    // Without a notification area the window stays minimized in the taskbar:
    // hiding it there would leave no way back to it.
    if (!added_ || !Tray_Available())
        return;
    // A notification area that came up after start-up gets the icon now, so
    // the hidden window can always be brought back.
    if (!icon_->isVisible())
        icon_->show();
    window_->hide();
}

void Tray_Icon::Restore()
{
    if (!window_)
        return;
    // A window that was maximized before it went to the tray comes back maximized.
    if (window_->windowState() & Qt::WindowMaximized)
        window_->showMaximized();
    else
        window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void Tray_Icon::On_Activated(QSystemTrayIcon::ActivationReason reason)
{
    if (!Window_Minimized_State())
        return;
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
    // Notification areas that speak the StatusNotifier protocol report every
    // click as one activation and never a double-click; a window waiting in
    // such a tray must still come back.
    case QSystemTrayIcon::Trigger: Restore(); break;
    case QSystemTrayIcon::Context:
        // Only a window that waits in the tray offers the menu.
        if (window_->isHidden())
            Popup->popup(QCursor::pos());
        break;
    default: break;
    }
}

bool Tray_Icon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close && Closes_To_Tray()) {
        // The program goes on in the tray; minimizing hides the window there.
        event->ignore();
        window_->showMinimized();
        return true;
    }
    if (watched == window_ && event->type() == QEvent::WindowStateChange && window_->isMinimized()) {
        // Hide once the state change has been handled by the window system.
        QTimer::singleShot(0, this, &Tray_Icon::Window_Minimized);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
