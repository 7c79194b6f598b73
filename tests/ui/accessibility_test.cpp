// What a screen reader and a keyboard user meet: every button, tab and tab
// list of the main window and the options dialog has a name, the skinned
// buttons and the tab rows are reached with Tab, and both can be pressed
// through their accessible interfaces.
#include "main_window_fixture.h"
#include "ui/frm_options.h"
#include "ui/skinned_button.h"
#include "ui/tab_rows.h"
#include "ui/window_chrome.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QSet>

using namespace qv;
using namespace qv::test;

namespace {

// Every control a reader names by what it does, found by walking the
// accessible tree down from a window.
void Unnamed_Controls(QAccessibleInterface* at, const QString& path, QStringList& out)
{
    static const QSet<QAccessible::Role> Named_Roles = {
        QAccessible::Button,  QAccessible::PushButton,  QAccessible::CheckBox, QAccessible::RadioButton,
        QAccessible::PageTab, QAccessible::PageTabList, QAccessible::ComboBox};
    if (!at)
        return;
    const QString here = path + u'/' + (at->object() ? at->object()->objectName() : QString()) + u'[' +
                         QString::number(at->role(), 16) + u']';
    if (Named_Roles.contains(at->role()) && at->text(QAccessible::Name).trimmed().isEmpty())
        out << here;
    for (int n = 0; n < at->childCount(); ++n)
        Unnamed_Controls(at->child(n), here, out);
}

struct Accessibility : Main_Window_Fixture {
    frmOptions* Options()
    {
        Click(w->Butt_pic[6]); // builds and shows the dialog
        return Parts_Of(*w)->Options;
    }
};

} // namespace

TEST_F(Accessibility, NoButtonOrTabGoesWithoutAName)
{
    QStringList unnamed;
    for (int view = 0; view < 6; ++view) {
        w->Butt_pic_Click(view);
        Unnamed_Controls(QAccessible::queryAccessibleInterface(w.get()), "frm_Main", unnamed);
    }
    frmOptions* options = Options();
    for (int page = 0; page < 7; ++page) {
        options->Show_Tab(page);
        Unnamed_Controls(QAccessible::queryAccessibleInterface(options), "frmOptions", unnamed);
    }
    unnamed.removeDuplicates();
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();

    // The skinned buttons are buttons to a reader, each named.
    const QList<Skinned_Button*> buttons = w->findChildren<Skinned_Button*>();
    ASSERT_GT(buttons.size(), 20);
    for (Skinned_Button* b : buttons) {
        QAccessibleInterface* at = QAccessible::queryAccessibleInterface(b);
        EXPECT_EQ(at->role(), b == w->Butt_TitleBar ? QAccessible::TitleBar : QAccessible::Button);
        EXPECT_FALSE(at->text(QAccessible::Name).isEmpty()) << b->objectName().toStdString();
    }
}

TEST_F(Accessibility, TabReachesEverySkinnedButtonOfTheViewAndTheTabRows)
{
    // The title bar is a place to drag the window by, not a control.
    QSet<QWidget*> expected;
    for (Skinned_Button* b : w->findChildren<Skinned_Button*>())
        if (b->isVisible() && b != w->Butt_TitleBar)
            expected.insert(b);
    ASSERT_GE(expected.size(), 10);
    w->activateWindow();
    w->Butt_pic[0]->setFocus(Qt::TabFocusReason);
    QSet<QWidget*> reached;
    for (int k = 0; k < 200 && reached.size() < expected.size(); ++k) {
        QWidget* now = QApplication::focusWidget();
        if (expected.contains(now))
            reached.insert(now);
        QTest::keyClick(now ? now : w.get(), Qt::Key_Tab);
    }
    EXPECT_EQ(reached.size(), expected.size());
    EXPECT_FALSE(w->Butt_TitleBar->focusPolicy() & Qt::TabFocus);

    Tab_Rows* tabs = Options()->tbsOptions;
    EXPECT_TRUE(tabs->focusPolicy() & Qt::TabFocus);
}

TEST_F(Accessibility, AReaderPressesSkinnedButtonsAndChoosesOptionsPages)
{
    QAccessibleInterface* statistics = QAccessible::queryAccessibleInterface(w->Butt_pic[5]);
    EXPECT_EQ(statistics->text(QAccessible::Name), "Statistics");
    statistics->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(w->lbl_Version->isVisible());

    Tab_Rows* tabs = Options()->tbsOptions;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tabs);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_EQ(list->text(QAccessible::Name), "Options pages");
    ASSERT_EQ(list->childCount(), tabs->count());
    for (int n = 0; n < tabs->count(); ++n) {
        QAccessibleInterface* tab = list->child(n);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), QString(tabs->tabText(n)).remove(u'&'));
        EXPECT_EQ(tab->parent(), list);
        EXPECT_EQ(list->indexOfChild(tab), n);
        EXPECT_EQ(tab->rect().center(), tabs->mapToGlobal(tabs->tabRect(n).center()));
    }
    QAccessibleInterface* third = list->child(3);
    EXPECT_FALSE(third->state().selected);
    third->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_TRUE(third->state().selected);
    EXPECT_EQ(list->childAt(third->rect().center().x(), third->rect().center().y()), third);
}
