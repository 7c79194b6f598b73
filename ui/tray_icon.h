#pragma once
// The notification-area icon. Minimizing the main window hides it to the icon;
// a double-click on the icon (a click, where the tray reports no double-clicks)
// brings it back in front, and a right-click shows
// the "Popup" menu while the window is hidden. On a desktop without a
// notification area the window is minimized to the taskbar instead, so it can
// always be reached again. With closing to the tray on, closing the window
// hides it to the icon the same way, and only "&Exit" ends the program.
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <array>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace qv {

class Tray_Icon : public QObject {
    Q_OBJECT
public:
    // window: the main window. Watches its minimizing from construction on.
    explicit Tray_Icon(QWidget* window, QObject* parent = nullptr);
    ~Tray_Icon() override;

    // Whether the desktop offers a notification area; tests replace it.
    std::function<bool()> Tray_Available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    void Add_Tray_Icon();
    void Remove_Tray_Icon();
    bool Icon_Added() const { return added_; }

    // The window became minimized (title-bar button, taskbar, or a start in
    // "min"): hide it to the icon when there is a notification area.
    void Window_Minimized();
    // The window is minimized, in the tray or in the taskbar.
    bool Window_Minimized_State() const;
    // Set to normal, shown and brought to the front.
    void Restore();

    // The icon's mouse events; looked at only while the window is minimized.
    void On_Activated(QSystemTrayIcon::ActivationReason reason);

    // A desktop notification from the icon, while it is in the notification
    // area; nothing otherwise (the lists show the same news).
    void Notify(const QString& title, const QString& text);
    // Shows the message; tests replace it.
    std::function<void(const QString& title, const QString& text)> Show_Message;
    // The notification of a download that ended: complete, or cut short and resumable.
    static QString Download_Title(bool whole);
    // The icon's tooltip: the program, its connections and transfers, the
    // current speeds, and a line while every transfer is paused.
    static QString Status_Tip(const QString& connections, const QString& in, const QString& out, bool paused);
    static QString Download_Text(const QString& file_name, const QString& path);

    QSystemTrayIcon* Icon() { return icon_; }
    // Whether closing the window hides it to the icon; tests and the main
    // window's parts set it.
    std::function<bool()> Close_To_Tray = [] { return false; };
    // Whether a close of the window now would only hide it to the icon.
    bool Closes_To_Tray() const;
    // Ends the program even when closing goes to the tray ("&Exit").
    void Exit();

    // "Popup": "&Restore", the six views, the pause of every transfer (its
    // text says what a click does), "&Exit".
    QMenu* Popup = nullptr;
    QAction* mnuRestore = nullptr;
    std::array<QAction*, 6> mnuView{};
    QAction* mnuPauseTransfers = nullptr;
    QAction* mnuExit = nullptr;
    // The pause entry offers to pause, or to resume when paused.
    void Show_Paused(bool paused);

Q_SIGNALS:
    // The window was restored from the menu to show view 0 to 5.
    void View_Requested(int view);
    // The pause entry was chosen: pause every transfer, or resume them.
    void Pause_Requested(bool pause);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QSystemTrayIcon* icon_ = nullptr;
    bool added_ = false;
    bool exiting_ = false;
    bool paused_ = false;
};

} // namespace qv
