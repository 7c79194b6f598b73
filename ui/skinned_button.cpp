#include "ui/skinned_button.h"

#include "ui/accessible_widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace qv {

Skinned_Button::Skinned_Button(const Skin_Rect& picture, QWidget* parent) : QWidget(parent), rect_(picture)
{
    resize(picture.width, picture.height);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Reached with Tab, so every action has a key; a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    Install_Accessible_Widgets();
}

void Skinned_Button::Paint_From(const Skin& skin)
{
    up_ = skin.Picture(rect_, false);
    down_ = rect_.pressed_top >= 0 ? skin.Picture(rect_, true) : up_;
    update();
}

void Skinned_Button::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Where the picture does not reach (the title bar's right end), the
    // window's background colour shows.
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.drawPixmap(0, 0, Shown_Picture());
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void Skinned_Button::keyPressEvent(QKeyEvent* e)
{
    // Space and Enter press the button as the left mouse button does.
    if (e->key() != Qt::Key_Space && e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(e);
        return;
    }
    Press();
}

void Skinned_Button::Press()
{
    Q_EMIT Mouse_Down(Qt::LeftButton);
    Q_EMIT Mouse_Up(Qt::LeftButton);
    Q_EMIT Clicked(Qt::LeftButton);
}

void Skinned_Button::mousePressEvent(QMouseEvent* e)
{
    if (held_ == Qt::NoButton)
        held_ = e->button();
    pressed_ = true;
    repaint();
    Q_EMIT Mouse_Down(e->button());
}

void Skinned_Button::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != held_)
        return;
    held_ = Qt::NoButton;
    pressed_ = false;
    repaint();
    Q_EMIT Mouse_Up(e->button());
    if (rect().contains(e->position().toPoint()))
        Q_EMIT Clicked(e->button());
}

void Skinned_Button::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A quick second click is a second press, as the user means it.
    mousePressEvent(e);
}

} // namespace qv
