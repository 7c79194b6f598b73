#include "ui/accessible_widgets.h"

#include "ui/skinned_button.h"
#include "ui/tab_rows.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace qv {

namespace {

class Button_Accessible : public QAccessibleWidget {
public:
    explicit Button_Accessible(Skinned_Button* b) : QAccessibleWidget(b, QAccessible::Button) {}
    // A skinned button that never takes the focus is no control but the
    // painted title bar, to drag the window by; every other one is a button.
    QAccessible::Role role() const override
    {
        return widget()->focusPolicy() == Qt::NoFocus ? QAccessible::TitleBar : QAccessible::Button;
    }
    QStringList actionNames() const override
    {
        return role() == QAccessible::Button ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && role() == QAccessible::Button && widget()->isEnabled())
            static_cast<Skinned_Button*>(widget())->Press();
    }
};

// One tab of a Tab_Rows. It has no object of its own: its parent creates it
// and deletes it.
class Tab_Accessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    Tab_Accessible(Tab_Rows* rows, int n) : rows_(rows), n_(n) {}
    bool isValid() const override { return rows_ && n_ < rows_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return rows_ ? rows_->window()->windowHandle() : nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.selectable = s.focusable = true;
        s.selected = rows_->currentIndex() == n_;
        s.focused = s.selected && rows_->hasFocus();
        s.invisible = !rows_->isVisible();
        s.disabled = !rows_->isEnabled();
        return s;
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = rows_->tabRect(n_);
        return {rows_->mapToGlobal(r.topLeft()), r.size()};
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return QString(rows_->tabText(n_)).remove(u'&');
        if (t == QAccessible::Description)
            return rows_->tabToolTip(n_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(rows_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid() && rows_->isEnabled())
            rows_->setCurrentIndex(n_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<Tab_Rows> rows_;
    int n_;
};

class Tab_Rows_Accessible : public QAccessibleWidget {
public:
    explicit Tab_Rows_Accessible(Tab_Rows* rows) : QAccessibleWidget(rows, QAccessible::PageTabList) {}
    ~Tab_Rows_Accessible() override
    {
        for (QAccessible::Id id : std::as_const(tabs_))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return Rows()->count(); }
    QAccessibleInterface* child(int n) const override
    {
        if (n < 0 || n >= childCount())
            return nullptr;
        if (const auto it = tabs_.constFind(n); it != tabs_.cend())
            return QAccessible::accessibleInterface(*it);
        auto* tab = new Tab_Accessible(Rows(), n);
        tabs_.insert(n, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int n = 0; n < childCount(); ++n)
            if (this->child(n) == child)
                return n;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const int n = Rows()->tabAt(Rows()->mapFromGlobal(QPoint(x, y)));
        return n >= 0 ? child(n) : nullptr;
    }

private:
    Tab_Rows* Rows() const { return static_cast<Tab_Rows*>(widget()); }
    mutable QHash<int, QAccessible::Id> tabs_;
};

QAccessibleInterface* Factory(const QString&, QObject* object)
{
    if (auto* b = qobject_cast<Skinned_Button*>(object))
        return new Button_Accessible(b);
    if (auto* rows = qobject_cast<Tab_Rows*>(object))
        return new Tab_Rows_Accessible(rows);
    return nullptr;
}

} // namespace

void Install_Accessible_Widgets()
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

} // namespace qv
