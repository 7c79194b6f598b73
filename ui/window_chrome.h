#pragma once
// The main window's own chrome. The window has no system title bar: a press
// of the left mouse button on the painted title bar, or on the window's
// background where no control is, moves the window, with the four-way pointer
// while it moves. A press on the background within a few pixels of an edge
// resizes the window from that edge or corner instead, and a double-click on
// the title bar maximizes the window or brings it back to its normal size. The title-bar buttons are the main window's
// skinned buttons; Attach_Window_Parts hooks their help, minimize and close to their actions and adds the options
// dialog, the tray icon and the socket status window.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <functional>

class QWidget;

namespace qv {

class frm_Main;
class frmOptions;
class frm_Status;
class Tray_Icon;

class Window_Chrome : public QObject {
    Q_OBJECT
public:
    // title_bar: Butt_TitleBar.
    Window_Chrome(QWidget* window, QWidget* title_bar, QObject* parent = nullptr);
    ~Window_Chrome() override;

    // Whether a press at pos (window coordinates) falls on the window's own
    // background, where no control is. By default: no visible child there.
    std::function<bool(const QPoint& pos)> Is_Background;

    bool Dragging() const { return dragging_; }
    bool Resizing() const { return resize_edges_ != Qt::Edges(); }
    // The edges a press at pos (window coordinates) would resize from.
    Qt::Edges Edges_At(const QPoint& pos) const;
    static constexpr int Edge_Width = 5;
    // True while the window system moves the window; we follow the mouse
    // ourselves only where it offers no such move.
    bool System_Move() const { return system_move_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Begin_Drag(const QPoint& global);
    void End_Drag();
    void Begin_Resize(Qt::Edges edges, const QPoint& global);
    void Follow_Resize(const QPoint& global);
    void Show_Edge_Cursor(const QPoint& pos);

    QPointer<QWidget> window_;
    QPointer<QWidget> title_bar_;
    bool dragging_ = false;
    bool system_move_ = false;
    QPoint drag_offset_;
    Qt::Edges resize_edges_;
    QRect resize_start_;
    QPoint resize_from_;
};

// The pieces around the main window, children of it.
class Window_Parts : public QObject {
    Q_OBJECT
public:
    explicit Window_Parts(QObject* parent) : QObject(parent) {}
    frmOptions* Options = nullptr;
    Window_Chrome* Chrome = nullptr;
    Tray_Icon* Tray = nullptr;
    frm_Status* Status = nullptr; // loaded on its first showing
};

// Builds the options dialog (hidden), the chrome, the tray icon and binds the
// socket status window to the main window's seams. Call once, before the
// window is first shown.
Window_Parts* Attach_Window_Parts(frm_Main& window);
// The parts attached to a main window, or nullptr.
Window_Parts* Parts_Of(const frm_Main& window);

} // namespace qv
