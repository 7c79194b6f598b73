#include "ui/window_chrome.h"

#include "transfers/transfer_pause.h"
#include "ui/frm_main.h"
#include "ui/frm_options.h"
#include "ui/frm_status.h"
#include "ui/help.h"
#include "ui/embedded_pictures.h"
#include "ui/tray_icon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace qv {

Window_Chrome::Window_Chrome(QWidget* window, QWidget* title_bar, QObject* parent)
    : QObject(parent), window_(window), title_bar_(title_bar)
{
    Is_Background = [this](const QPoint& pos) { return window_ && window_->childAt(pos) == nullptr; };

    // No system title bar; the taskbar button still offers a window menu with Minimize.
    const Qt::WindowFlags wanted = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    if (window_ && (window_->windowFlags() & wanted) != wanted && !window_->isVisible())
        window_->setWindowFlags(window_->windowFlags() | wanted);

    if (window_) {
        window_->installEventFilter(this);
        // Moves over the background show the resizing pointer at the edges.
        window_->setMouseTracking(true);
    }
    if (title_bar_)
        title_bar_->installEventFilter(this);
}

Window_Chrome::~Window_Chrome()
{
    End_Drag();
}

void Window_Chrome::Begin_Drag(const QPoint& global)
{
    dragging_ = true;
    QGuiApplication::setOverrideCursor(Qt::SizeAllCursor);
    QWindow* handle = window_->windowHandle();
    system_move_ = handle && handle->startSystemMove();
    if (system_move_) {
        // The window system moves the window until the button is released and
        // need not tell us of the release: the first mouse event without a
        // button held ends the drag.
        qApp->installEventFilter(this);
        return;
    }
    drag_offset_ = global - window_->pos();
}

void Window_Chrome::End_Drag()
{
    if (!dragging_)
        return;
    if (system_move_)
        qApp->removeEventFilter(this);
    dragging_ = false;
    system_move_ = false;
    QGuiApplication::restoreOverrideCursor();
}

Qt::Edges Window_Chrome::Edges_At(const QPoint& pos) const
{
    Qt::Edges edges;
    if (!window_ || window_->isMaximized() || !window_->rect().contains(pos))
        return edges;
    if (pos.x() < Edge_Width)
        edges |= Qt::LeftEdge;
    if (pos.x() >= window_->width() - Edge_Width)
        edges |= Qt::RightEdge;
    if (pos.y() < Edge_Width)
        edges |= Qt::TopEdge;
    if (pos.y() >= window_->height() - Edge_Width)
        edges |= Qt::BottomEdge;
    return edges;
}

void Window_Chrome::Show_Edge_Cursor(const QPoint& pos)
{
    const Qt::Edges e = Is_Background && Is_Background(pos) ? Edges_At(pos) : Qt::Edges();
    const bool diagonal = (e & (Qt::LeftEdge | Qt::RightEdge)) && (e & (Qt::TopEdge | Qt::BottomEdge));
    if (diagonal)
        window_->setCursor(e == (Qt::LeftEdge | Qt::TopEdge) || e == (Qt::RightEdge | Qt::BottomEdge)
                               ? Qt::SizeFDiagCursor
                               : Qt::SizeBDiagCursor);
    else if (e & (Qt::LeftEdge | Qt::RightEdge))
        window_->setCursor(Qt::SizeHorCursor);
    else if (e)
        window_->setCursor(Qt::SizeVerCursor);
    else
        window_->unsetCursor();
}

void Window_Chrome::Begin_Resize(Qt::Edges edges, const QPoint& global)
{
    QWindow* handle = window_->windowHandle();
    // The window system resizes the window itself where it can.
    if (handle && handle->startSystemResize(edges))
        return;
    resize_edges_ = edges;
    resize_start_ = window_->geometry();
    resize_from_ = global;
}

void Window_Chrome::Follow_Resize(const QPoint& global)
{
    const QPoint d = global - resize_from_;
    QRect r = resize_start_;
    const QSize least = window_->minimumSize();
    if (resize_edges_ & Qt::LeftEdge)
        r.setLeft(std::min(r.left() + d.x(), r.right() + 1 - least.width()));
    if (resize_edges_ & Qt::RightEdge)
        r.setRight(r.right() + d.x());
    if (resize_edges_ & Qt::TopEdge)
        r.setTop(std::min(r.top() + d.y(), r.bottom() + 1 - least.height()));
    if (resize_edges_ & Qt::BottomEdge)
        r.setBottom(r.bottom() + d.y());
    window_->setGeometry(r);
}

bool Window_Chrome::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!window_ || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
                     type != QEvent::MouseMove && type != QEvent::MouseButtonDblClick))
        return QObject::eventFilter(watched, event);
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint global = me->globalPosition().toPoint();

    if (dragging_ && system_move_) {
        if (type == QEvent::MouseButtonRelease || (type == QEvent::MouseMove && me->buttons() == Qt::NoButton))
            End_Drag();
        return false;
    }
    if (Resizing()) {
        if (type == QEvent::MouseMove)
            Follow_Resize(global);
        else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton)
            resize_edges_ = {};
        return true;
    }
    if (dragging_) {
        // Our own move: the widget pressed holds the mouse until the release.
        if (type == QEvent::MouseMove) {
            window_->move(global - drag_offset_);
            return true;
        }
        if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton)
            End_Drag();
        return true;
    }

    if (type == QEvent::MouseMove && watched == window_ && me->buttons() == Qt::NoButton) {
        Show_Edge_Cursor(window_->mapFromGlobal(global));
        return false;
    }
    // Only a press of the left button drags; other buttons do nothing here.
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) || me->button() != Qt::LeftButton)
        return false;
    const bool on_title_bar = watched == title_bar_;
    const QPoint at = window_->mapFromGlobal(global);
    const bool on_background = watched == window_ && Is_Background && Is_Background(at);
    if (!on_title_bar && !on_background)
        return false;
    if (on_title_bar && type == QEvent::MouseButtonDblClick) {
        if (window_->isMaximized())
            window_->showNormal();
        else
            window_->showMaximized();
        return true;
    }
    if (const Qt::Edges edges = on_background ? Edges_At(at) : Qt::Edges(); edges) {
        Begin_Resize(edges, global);
        return true;
    }
    Begin_Drag(global);
    return true;
}

Window_Parts* Attach_Window_Parts(frm_Main& w)
{
    if (Window_Parts* existing = Parts_Of(w))
        return existing;
    auto* parts = new Window_Parts(&w);
    parts->setObjectName(QStringLiteral("Window_Parts"));
    Servent& S = w.S;

    const QIcon icon = Program_Icon();
    w.setWindowIcon(icon);
    QGuiApplication::setWindowIcon(icon);
    // Lets the desktop match the running program with its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));

    parts->Chrome = new Window_Chrome(&w, w.Butt_TitleBar, parts);
    QObject::connect(&w, &frm_Main::Help_Requested, parts, [&S] { Open_Help(S.prompts()); });

    parts->Tray = new Tray_Icon(&w, parts);
    QObject::connect(&w, &frm_Main::Tray_Add_Requested, parts->Tray, &Tray_Icon::Add_Tray_Icon);
    QObject::connect(&w, &frm_Main::Tray_Remove_Requested, parts->Tray, &Tray_Icon::Remove_Tray_Icon);
    parts->Tray->Close_To_Tray = [&S] { return S.settings.close_to_tray != 0; };
    QObject::connect(parts->Tray, &Tray_Icon::View_Requested, &w, [&w](int view) { w.Butt_pic_Click(view); });
    QObject::connect(parts->Tray, &Tray_Icon::Pause_Requested, parts,
                     [&S](bool pause) { Set_Transfers_Paused(S, pause); });
    // The tooltip and the pause entry follow the housekeeping's figures and
    // the pause.
    QObject::connect(&S, &Servent::Controls_Changed, parts->Tray, [tray = parts->Tray, &S] {
        const bool paused = Transfers_Paused(S);
        tray->Show_Paused(paused);
        const QString tip = Tray_Icon::Status_Tip(S.C.lbl_Stats[1], S.C.lbl_net_Inf[13], S.C.lbl_net_Inf[14], paused);
        if (tray->Icon()->toolTip() != tip)
            tray->Icon()->setToolTip(tip);
    });
    QObject::connect(&S, &Servent::Download_Finished, parts->Tray,
                     [tray = parts->Tray](const QString& file_name, const QString& path, bool whole) {
                         tray->Notify(Tray_Icon::Download_Title(whole), Tray_Icon::Download_Text(file_name, path));
                     });

    // Loaded hidden at start; the Config button and F8 show it, not modal. Its
    // values are the engine's controls from the start; the controls that show
    // them are made when it is first shown.
    parts->Options = new frmOptions(S, &w, frmOptions::Build::When_Shown);
    parts->Options->Load_Skin_File = [&w](const QString& path) { return w.Load_Skin_File(path); };
    QObject::connect(&w, &frm_Main::Options_Requested, parts->Options, [parts] {
        parts->Options->show();
        parts->Options->raise();
        parts->Options->activateWindow();
    });

    QObject::connect(&w, &frm_Main::Status_Window_Requested, parts, [parts, &w](const QString& report) {
        if (!parts->Status)
            parts->Status = new frm_Status(&w);
        parts->Status->Show_Report(report);
    });
    QObject::connect(&w, &frm_Main::Unload_Dialogs_Requested, parts, [parts] {
        parts->Options->Unload();
        if (parts->Status)
            parts->Status->close();
    });
    return parts;
}

Window_Parts* Parts_Of(const frm_Main& w)
{
    return w.findChild<Window_Parts*>(QStringLiteral("Window_Parts"), Qt::FindDirectChildrenOnly);
}

} // namespace qv
