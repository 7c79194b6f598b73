#pragma once
// A skinned button: a borderless picture box showing a rectangle of the skin
// image. It shows its pressed picture from mouse-down to mouse-up, also when
// the pointer leaves it meanwhile, and keeps its pictures while hidden.
#include "ui/mod_skin.h"

#include <QPixmap>
#include <QWidget>

namespace qv {

class Skinned_Button : public QWidget {
    Q_OBJECT
public:
    Skinned_Button(const Skin_Rect& picture, QWidget* parent);

    const Skin_Rect& Rect() const { return rect_; }
    // Copies the normal and pressed pictures from the skin and shows the one
    // that fits the button's state.
    void Paint_From(const Skin& skin);
    bool Is_Pressed() const { return pressed_; }
    // The picture on show now (the pressed one while the mouse button is held).
    const QPixmap& Shown_Picture() const { return pressed_ ? down_ : up_; }
    // A press without the mouse (a key, a screen reader): down, up and clicked
    // with the left button.
    void Press();

Q_SIGNALS:
    void Mouse_Down(Qt::MouseButton button);
    void Mouse_Up(Qt::MouseButton button);
    // The mouse button went down and came up over the button.
    void Clicked(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    Skin_Rect rect_;
    QPixmap up_, down_;
    bool pressed_ = false;
    Qt::MouseButton held_ = Qt::NoButton;
};

} // namespace qv
