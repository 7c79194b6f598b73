// The main window driven as a user drives it: view buttons and keys, boxes
// typed into, buttons and rows clicked, and what the engine did with it.
#include "main_window_fixture.h"
#include "settings/mod_ini.h"

#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>

namespace qv {
namespace {

using test::Main_Window_Fixture;
using test::Test_Servent;
using test::Wait_Until;

using Main_Window = Main_Window_Fixture;

// One control of each kind for every view, and the slot controls of the Search view.
std::array<QList<QWidget*>, 6> View_Controls(frm_Main& w)
{
    // The outer index is the view number, the same number that picks a button in Butt_pic. The
    // pointers are read at the time of the call, so the views must be built by then; the fixture's
    // default of building all at once sees to that.
    return {{
        {w.lv_Connections, w.Butt_Host[0], w.Butt_Host[5], w.txt_New_Connection, w.txt_KeepConUp, w.txt_Incoming_Max,
         w.chk_Sort, w.chk_Connect06, w.txt_Bootstrap, w.lv_Host_Catcher},
        {w.lv_Upload, w.Butt_Uploads[0], w.Butt_Uploads[1], w.txt_MaxUL, w.chk_AutoClearUploads, w.sld_Throttle},
        {w.lv_Download, w.Butt_Downloads[0], w.Butt_Downloads[3], w.chk_AutoClearDownload, w.lv_Download_Queue,
         w.txt_MaxDL},
        {w.opt_Search[0], w.opt_Search[2], w.txt_Min_Speed},
        {w.chk_Monitor, w.chk_Hits, w.txt_Mon_Show, w.lv_Monitor},
        {w.lbl_net_Inf[0], w.lbl_net_Inf[14], w.lbl_Version, w.lbl_Credits, w.lbl_Link[0], w.lbl_Link[1]},
    }};
}

// These stand apart from View_Controls because their visibility hangs on two things: the view and
// the chosen slot. A control listed in both places would fail in Expect_Only_View as soon as
// another slot is chosen.
QList<QWidget*> Slot_Controls(frm_Main& w, int s)
{
    const size_t i = size_t(s);
    return {w.txt_Search[i], w.Butt_Search[i],   w.Butt_Search_Stop[i], w.chk_Sort_Search[i],
            w.lv_Search[i],  w.Butt_Download[i], w.lbl_Found[i]};
}

// Every control of the view is shown, every control of the others hidden;
// on the Search view only the controls of the chosen slot are shown.
void Expect_Only_View(frm_Main& w, int view, int slot)
{
    const auto views = View_Controls(w);
    // isVisible() is true only while the window itself is shown too, so this works after SetUp has
    // shown it. Going through all six views also catches a control left over from the view before.
    for (int v = 0; v < 6; ++v)
        for (QWidget* c : views[size_t(v)])
            EXPECT_EQ(c->isVisible(), v == view) << "view " << v << " control " << c->metaObject()->className();
    // The slot counts only while view 3 is shown. For another view all three slots must be hidden,
    // whatever slot the caller passes.
    for (int s = 0; s < 3; ++s)
        for (QWidget* c : Slot_Controls(w, s))
            EXPECT_EQ(c->isVisible(), view == 3 && s == slot) << "slot " << s;
    // This is the window's own number. The engine keeps a second one in S().C.Current_View, which
    // the tests compare separately.
    EXPECT_EQ(w.Current_View, view);
}

TEST_F(Main_Window, StartsFramelessWithTheFirstRunViewAndTheAlwaysVisibleControls)
{
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // 486 is the built-in height, which the resize tests further down also expect as the least
    // height.
    EXPECT_EQ(w->height(), 486);
    // A first run shows the Uploads view.
    Expect_Only_View(*w, 1, 0);
    EXPECT_EQ(S().C.Current_View, 1);
    for (QWidget* c : {static_cast<QWidget*>(w->Butt_TitleBar), static_cast<QWidget*>(w->lbl_Stats[0]),
                       static_cast<QWidget*>(w->lbl_Stats[1])})
        EXPECT_TRUE(c->isVisible());
    // Seven buttons for six views: the last one opens the options. Each is 64 wide with a gap of
    // 4, so button 6 stands at 4 + 68 * 6 = 412.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(w->Butt_pic[size_t(i)]->isVisible());
        EXPECT_EQ(w->Butt_pic[size_t(i)]->geometry(), QRect(4 + 68 * i, 28, 64, 24));
    }
    EXPECT_EQ(w->lbl_Stats[0]->geometry(), QRect(2, 461, 257, 17));
    EXPECT_EQ(w->lbl_Stats[0]->toolTip(), " This are the current GnutellaNet statistics.");
    EXPECT_EQ(w->windowTitle(), Main_Title());
}

TEST_F(Main_Window, ViewButtonsAndFunctionKeysSwitchViews)
{
    // A spy records only what is emitted after it is made, so it has to stand before the first
    // click and key.
    QSignalSpy options(w.get(), &frm_Main::Options_Requested);
    // The window starts on view 1, so 1 comes last: put first, its click would change nothing and
    // prove nothing.
    for (int view : {0, 2, 3, 4, 5, 1}) {
        Click(w->Butt_pic[size_t(view)]);
        Expect_Only_View(*w, view, 0);
        EXPECT_EQ(S().C.Current_View, view);
    }
    // F2 to F7 from wherever the focus is; F8 opens the options dialog.
    w->txt_MaxUL->setFocus();
    // The position in the array is the view number, so F2 stands for view 0 and F7 for view 5.
    const Qt::Key keys[6] = {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7};
    for (int view = 0; view < 6; ++view) {
        // The first key goes to txt_MaxUL, which the switch then hides, so the focus is asked for
        // anew each time. If no widget has it, the key goes to the window.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
        QTest::keyClick(focus, keys[view]);
        Expect_Only_View(*w, view, 0);
    }
    // None of the six view keys may have asked for the options; the two counts below rest on this
    // zero.
    EXPECT_EQ(options.count(), 0);
    QTest::keyClick(w.get(), Qt::Key_F8);
    EXPECT_EQ(options.count(), 1);
    Click(w->Butt_pic[6]);
    EXPECT_EQ(options.count(), 2);
    // Asking for the options is no change of view: view 5, reached by F7 at the end of the loop,
    // stays.
    Expect_Only_View(*w, 5, 0);
    EXPECT_EQ(S().C.Current_View, 5);
    // The engine shows a view the same way (a double-clicked result shows the downloads).
    S().window().Show_View(2);
    Expect_Only_View(*w, 2, 0);
}

TEST_F(Main_Window, SearchSlotsKeepTheirOwnControls)
{
    Click(w->Butt_pic[3]);
    Expect_Only_View(*w, 3, 0);
    EXPECT_TRUE(w->opt_Search[0]->isChecked());
    // Type sends real key presses, so the text reaches the engine by the same path as a user's
    // typing.
    Type(w->txt_Search[0], QStringLiteral("first"));
    Click(w->opt_Search[1]);
    Expect_Only_View(*w, 3, 1);
    EXPECT_EQ(S().C.Current_Search, 1);
    Type(w->txt_Search[1], QStringLiteral("second"));
    // The row goes into the engine's table and not into the list widget; the row count further
    // down shows that the list follows the table.
    S().searches().lv_Search[1].Add_End(QStringLiteral("k"), QStringLiteral("song.mp3"));

    // Another view and back: the slot chosen last, with its text and results.
    QTest::keyClick(w->txt_Search[1], Qt::Key_F6);
    // Slot 1 is passed as the slot still chosen, but with view 4 shown it makes no difference: the
    // controls of all slots must be hidden.
    Expect_Only_View(*w, 4, 1);
    QTest::keyClick(w.get(), Qt::Key_F5);
    Expect_Only_View(*w, 3, 1);
    EXPECT_TRUE(w->opt_Search[1]->isChecked());
    EXPECT_EQ(w->txt_Search[1]->text(), "second");
    EXPECT_EQ(w->lv_Search[1]->model()->rowCount(), 1);
    // Both texts are still there, each under its own slot, though slot 0 was left before slot 1
    // was typed into.
    EXPECT_EQ(S().C.txt_Search[0], "first");
    EXPECT_EQ(S().C.txt_Search[1], "second");
}

TEST_F(Main_Window, EnterInTheSearchBoxSearchesTheButtonOnlyWithText)
{
    Click(w->Butt_pic[3]);
    // The button with an empty box does nothing.
    Click(w->Butt_Search[0]);
    // The tag is empty until a search has started, so it shows here that the click did nothing;
    // after Enter it has 32 characters.
    EXPECT_TRUE(S().C.txt_Search_Tag[0].isEmpty());
    EXPECT_FALSE(S().searches().Search_Timer.isActive());

    Type(w->txt_Search[0], QStringLiteral("free music"));
    EXPECT_EQ(S().C.txt_Search[0], "free music");
    QTest::keyClick(w->txt_Search[0], Qt::Key_Return);
    EXPECT_EQ(S().C.txt_Search_Tag[0].size(), 32);
    EXPECT_EQ(w->lbl_Found[0]->text(), "Searching...");
    // The first search meets no pause and so shows no message. The next one is refused with
    // exactly one, which makes the count below clear.
    EXPECT_TRUE(rec.boxes.isEmpty());

    // The Search button in slot 2 searches too (here it meets the pause between two searches).
    Click(w->opt_Search[2]);
    Type(w->txt_Search[2], QStringLiteral("more"));
    Click(w->Butt_Search[2]);
    // The pause is shared by the slots: the search just made in slot 0 holds up slot 2. ASSERT
    // stops the test here if no box was recorded, because the next line reads the first one.
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_EQ(rec.boxes[0].text, "One search - 5 Seconds");
}

// A main window that already shows the Search view with two results in slot 0: alpha.mp3 in row 0
// and beta.mp3 in row 1. The tests below pick results by these row numbers, so the order of the
// Add_Result calls matters.
struct Results : Main_Window {
    const QString clientid = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    void SetUp() override
    {
        // Must come first: the servent, its folder and the window don't exist before it, and every
        // line below uses one of them.
        Main_Window::SetUp();
        // The folder is made before Save_Path points to it, so that a download started by a test
        // has a place inside the temp folder.
        QDir(ts->dir.path()).mkpath(QStringLiteral("dl"));
        S().C.Save_Path = ts->Path(QStringLiteral("dl"));
        Add_Result(QStringLiteral("alpha.mp3"), 5);
        Add_Result(QStringLiteral("beta.mp3"), 6);
        Click(w->Butt_pic[3]);
    }
    void Add_Result(const QString& name, int index)
    {
        ListTable& t = S().searches().lv_Search[0];
        const QString info =
            QStringLiteral("127.0.0.1:6346:") + QString::number(index) + u':' + clientid + QStringLiteral(":0");
        // The key is the info with the name behind it, so two results differ in their keys even
        // when host and client id are the same. The second argument is the text shown in column 0.
        t.Add_End(info + name, name);
        t.Set_Sub(info + name, 1, QStringLiteral("mp3"));
        t.Set_Sub(info + name, 2, QStringLiteral("        1,234"));
        t.Set_Sub(info + name, 3, QStringLiteral("     56"));
        // The same info also stands in the Info column, column 4. Column 5, Sources, stays unset.
        t.Set_Sub(info + name, 4, info);
    }
};

TEST_F(Results, DoubleClickingAResultQueuesItAndShowsTheDownloads)
{
    ASSERT_EQ(w->lv_Search[0]->model()->columnCount(), 6);
    Double_Click_Row(w->lv_Search[0], 1);
    // A queued file may have moved on to the running downloads by now, so either list counts.
    EXPECT_TRUE(S().downloads().lv_Download_Queue.Contains(QStringLiteral("beta.mp3")) ||
                S().downloads().lv_Download.Contains(QStringLiteral("beta.mp3")));
    EXPECT_FALSE(S().downloads().lv_Download.Contains(QStringLiteral("alpha.mp3")));
    // A double-click goes on to the Downloads view. The button and the Enter key, tested below,
    // stay on the Search view.
    Expect_Only_View(*w, 2, 0);
}

TEST_F(Results, DownloadButtonQueuesTheSelectedResults)
{
    Click_Row(w->lv_Search[0], 0);
    // With Ctrl the second row joins the selection; a plain click would replace the first row and
    // only one file would be queued.
    QTest::mouseClick(w->lv_Search[0]->viewport(), Qt::LeftButton, Qt::ControlModifier, Row_Point(w->lv_Search[0], 1));
    S().downloads().maxdl = 0; // keep them in the queue
    // The limit is held both as a number and as text, so both are set to 0. Were one download
    // allowed to start, the queue might hold fewer than the two files counted below.
    S().C.txt_MaxDL = QStringLiteral("0");
    S().downloads().Set_txt_MaxDL(QStringLiteral("0"));
    Click(w->Butt_Download[0]);
    EXPECT_EQ(S().downloads().lv_Download_Queue.Count(), 2);
    Expect_Only_View(*w, 3, 0);
}

TEST_F(Results, EnterOnSelectedResultsDownloadsThem)
{
    Click_Row(w->lv_Search[0], 1);
    // Keys go to the list itself, while mouse events go to its viewport, which is the widget that
    // Qt's item views take clicks on.
    QTest::keyClick(w->lv_Search[0], Qt::Key_Return);
    EXPECT_TRUE(S().downloads().lv_Download_Queue.Contains(QStringLiteral("beta.mp3")) ||
                S().downloads().lv_Download.Contains(QStringLiteral("beta.mp3")));
    EXPECT_FALSE(S().downloads().lv_Download.Contains(QStringLiteral("alpha.mp3")));
    Expect_Only_View(*w, 3, 0);
}

TEST_F(Results, RightClickOnAResultOffersTheSearchMenu)
{
    // Nothing selected: no menu.
    QTest::mouseClick(w->lv_Search[0]->viewport(), Qt::RightButton, {}, QPoint(5, 200));
    EXPECT_FALSE(w->mnuSearchPop->isVisible());

    // The right click has to select the row as well, since without a selection no menu comes, as
    // the check above shows.
    Click_Row(w->lv_Search[0], 1, Qt::RightButton);
    // The menu may open after the click has returned, so it is polled for up to two seconds. The
    // lines below need it, hence ASSERT.
    ASSERT_TRUE(Wait_Until([&] { return w->mnuSearchPop->isVisible(); }, 2000));
    // The tag holds the slot whose list was clicked, here slot 0.
    EXPECT_EQ(w->mnuSearchPop_Tag, 0);
    const auto actions = w->mnuSearchPop->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "&Download");
    EXPECT_EQ(actions[1]->text(), "&Ignore files from this IP");
    EXPECT_EQ(actions[2]->text(), "&Copy Download Info to Clipboard");
    actions[2]->trigger();
    w->mnuSearchPop->hide();
    EXPECT_EQ(rec.clipboard, "http://127.0.0.1:6346/get/6/beta.mp3");
    actions[1]->trigger();
    // The ignored host is looked up with its port, in the form the result carried it.
    EXPECT_TRUE(S().connections().Is_Ignored_Host(QStringLiteral("127.0.0.1:6346")));
}

TEST_F(Main_Window, SkinnedButtonsAreNamedAndPressedFromTheKeyboard)
{
    // The message gives the button's position, because a button without an accessible name has
    // nothing better to be told by.
    for (Skinned_Button* b : {w->Butt_pic[0], w->Butt_pic[6], w->Butt_Title[2], w->Butt_Host[1], w->Butt_Downloads[1],
                              w->Butt_Search[0], w->Butt_Download[2]})
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->x() << "," << b->y();
    EXPECT_EQ(w->Butt_pic[4]->accessibleName(), "Monitor");

    w->Butt_pic[4]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w->Butt_pic[4]->hasFocus());
    QTest::keyClick(w->Butt_pic[4], Qt::Key_Space);
    Expect_Only_View(*w, 4, 0);
    // The focus has to stay on the button after Space switched the view, or Tab would start from
    // somewhere else and not reach button 5.
    QTest::keyClick(w->Butt_pic[4], Qt::Key_Tab);
    EXPECT_TRUE(w->Butt_pic[5]->hasFocus()) << "Tab goes on to the next view button";
    QTest::keyClick(w->Butt_pic[5], Qt::Key_Return);
    Expect_Only_View(*w, 5, 0);
    Save_Shot(w.get(), "statistics-focus");
}

TEST_F(Main_Window, SearchSlotsTellTheirQueries)
{
    Click(w->Butt_pic[3]);
    Type(w->txt_Search[0], QStringLiteral("open source"));
    // The tooltip and the accessible name are read after a change notice, when the window takes
    // over the engine's values.
    S().Changed();
    // The label and the names count slots from 1, the arrays from 0: index 2 is "Search slot 3".
    EXPECT_EQ(w->opt_Search[0]->text(), "1");
    EXPECT_EQ(w->opt_Search[0]->toolTip(), "Search slot 1: open source");
    EXPECT_EQ(w->opt_Search[0]->accessibleName(), "Search slot 1: open source");
    EXPECT_EQ(w->opt_Search[2]->accessibleName(), "Search slot 3: empty");
}

TEST_F(Main_Window, ShiftArrowsMoveTheSelectedQueueRowAndDeleteRemovesIt)
{
    // With no download allowed, the three names stay in the queue and their order changes only
    // through the keys pressed here.
    S().downloads().maxdl = 0;
    for (const char* name : {"one", "two", "three"})
        S().downloads().lv_Download_Queue.Add_End(QString::fromLatin1(name), QString::fromLatin1(name));
    Click(w->Butt_pic[2]);
    List_View* q = w->lv_Download_Queue;
    // Row 2 of the list is "three", which the engine's table calls position 3: the list counts
    // from 0, the table from 1.
    Click_Row(q, 2);
    QTest::keyClick(q, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(q, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(q, Qt::Key_Up, Qt::ShiftModifier); // the first row goes no higher
    // The steps are one, three, two after the first key and three, one, two after the second; the
    // third changes nothing.
    EXPECT_EQ(S().downloads().lv_Download_Queue.Key(1), "three");
    EXPECT_EQ(S().downloads().lv_Download_Queue.Key(2), "one");
    // The selection belongs to the moved row and not to its old place, or the next Shift+Up would
    // move another file. The table and the list must agree on it.
    EXPECT_EQ(S().downloads().lv_Download_Queue.Get_Listview_Selected_Keys(), QStringList({"three"}));
    ASSERT_EQ(q->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(q->selectionModel()->selectedRows()[0].row(), 0);

    QTest::keyClick(q, Qt::Key_Down, Qt::ShiftModifier);
    // The order is now one, three, two, with "three" still selected, so Delete takes that one.
    EXPECT_EQ(S().downloads().lv_Download_Queue.Key(2), "three");
    QTest::keyClick(q, Qt::Key_Delete);
    EXPECT_FALSE(S().downloads().lv_Download_Queue.Contains(QStringLiteral("three")));
    EXPECT_EQ(S().downloads().lv_Download_Queue.Count(), 2);
    // No neighbour is selected in place of the removed row, so a second Delete would have nothing
    // to remove.
    EXPECT_TRUE(S().downloads().lv_Download_Queue.Get_Listview_Selected_Keys().isEmpty());
}

TEST_F(Main_Window, ConnectionButtonsTellWhichMouseButtonWentDown)
{
    QTcpServer peer;
    // The port must really be listening, or the connection made below could fail and leave the
    // list before it is counted.
    Listen_Dialable(peer);
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(peer.serverPort());
    Click(w->Butt_pic[0]);
    QSignalSpy status(w.get(), &frm_Main::Status_Window_Requested);

    // The left button on Add connects to the address in the box.
    Type(w->txt_New_Connection, address);
    EXPECT_EQ(S().C.txt_New_Connection, address);
    Click(w->Butt_Host[1]);
    // The flag is true only while the right button is down, so it is false again, or still, after
    // a left click.
    EXPECT_FALSE(w->Right_Button);
    EXPECT_EQ(status.count(), 0);
    ASSERT_EQ(S().connections().lv_Connections.Count(), 1);
    EXPECT_EQ(S().connections().lv_Connections.Key(1), address);
    EXPECT_EQ(w->lv_Connections->model()->rowCount(), 1);

    // The right button on Add asks for the socket status window.
    QTest::mousePress(w->Butt_Host[1], Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(w->Right_Button);
    QTest::mouseRelease(w->Butt_Host[1], Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_FALSE(w->Right_Button);
    ASSERT_EQ(status.count(), 1);
    // The report travels as the signal's first argument and must equal what the engine tells when
    // asked directly.
    EXPECT_EQ(status[0][0].toString(), S().connections().Status_Report());
    // The address is still in the box, so a right click that also connected would show up here.
    EXPECT_EQ(S().connections().lv_Connections.Count(), 1);

    // The right button on the first Remove drops every connection and keeps none up.
    Click(w->Butt_Host[0], Qt::RightButton);
    EXPECT_EQ(S().connections().lv_Connections.Count(), 0);
    EXPECT_EQ(w->txt_KeepConUp->text(), "0");
    EXPECT_EQ(w->txt_Incoming_Max->text(), "0");
}

TEST_F(Main_Window, EnterInTheNewConnectionBoxConnects)
{
    QTcpServer peer;
    Listen_Dialable(peer);
    Click(w->Butt_pic[0]);
    Type(w->txt_New_Connection, QStringLiteral("127.0.0.1:") + QString::number(peer.serverPort()));
    QTest::keyClick(w->txt_New_Connection, Qt::Key_Return);
    // The connection is listed as soon as it is dialled; that it reaches the peer takes a while
    // longer, so that is waited for in the next line.
    EXPECT_EQ(S().connections().lv_Connections.Count(), 1);
    EXPECT_TRUE(Wait_Until([&] { return peer.hasPendingConnections(); }));
}

TEST_F(Main_Window, BoxesWriteTheEngineAndShowItsValues)
{
    Click(w->Butt_pic[0]);
    Type(w->txt_KeepConUp, QStringLiteral("0"));
    // No Enter and no change of focus comes between: the box writes to the engine while it is
    // typed into.
    EXPECT_EQ(S().C.txt_KeepConUp, "0");
    Type(w->txt_Incoming_Max, QStringLiteral("7"));
    EXPECT_EQ(S().C.txt_Incoming_Max, "7");
    // The engine keeps this limit twice, as the box's text and as a number, and both must follow
    // the typing. The same holds for maxdl further down.
    EXPECT_EQ(S().settings.incomingnet, 7);

    Click(w->Butt_pic[1]);
    Type(w->txt_MaxUL, QStringLiteral("9"));
    EXPECT_EQ(S().C.txt_MaxUL, "9");
    Click(w->chk_AutoClearUploads);
    EXPECT_TRUE(S().C.chk_AutoClearUploads);
    Click(w->Butt_pic[2]);
    Type(w->txt_MaxDL, QStringLiteral("3"));
    EXPECT_EQ(S().C.txt_MaxDL, "3");
    EXPECT_EQ(S().downloads().maxdl, 3);
    Click(w->chk_AutoClearDownload);
    EXPECT_TRUE(S().C.chk_AutoClearDownload);

    // What the engine writes shows at its next change notice.
    S().C.txt_KeepConUp = QStringLiteral("4");
    S().C.lbl_Stats[1] = QStringLiteral(" CONNECTIONS: 1 Out, 2 In, 0 Uploads, 0 Downloads");
    S().C.lbl_net_Inf[7] = QStringLiteral("3/4");
    S().C.lbl_Found[2] = QStringLiteral("12 item(s) found...");
    // The lines above wrote straight into the engine's values; this notice makes the window read
    // them. The Downloads view is shown at this point, so the controls checked below are on hidden
    // views and must be brought up to date all the same.
    S().Changed();
    EXPECT_EQ(w->txt_KeepConUp->text(), "4");
    EXPECT_EQ(w->lbl_Stats[1]->text(), S().C.lbl_Stats[1]);
    EXPECT_EQ(w->lbl_net_Inf[7]->text(), "3/4");
    EXPECT_EQ(w->lbl_Found[2]->text(), "12 item(s) found...");
}

TEST_F(Main_Window, ThrottleSliderSetsTheUploadInterval)
{
    Click(w->Butt_pic[1]);
    EXPECT_EQ(w->sld_Throttle->minimum(), 5);
    EXPECT_EQ(w->sld_Throttle->maximum(), 500);
    EXPECT_EQ(w->sld_Throttle->value(), S().C.sld_Throttle);
    w->sld_Throttle->setFocus();
    // Home goes to the least value, 5. A page step then adds 5 to give 10, and an arrow key adds 1
    // to give 11.
    QTest::keyClick(w->sld_Throttle, Qt::Key_Home);
    EXPECT_EQ(S().C.sld_Throttle, 5);
    QTest::keyClick(w->sld_Throttle, Qt::Key_PageUp);
    EXPECT_EQ(S().C.sld_Throttle, 10);
    QTest::keyClick(w->sld_Throttle, Qt::Key_Right);
    EXPECT_EQ(S().C.sld_Throttle, 11);
    // The engine's upload timer runs with the slider's value as its interval, so the change takes
    // effect without a restart.
    EXPECT_EQ(S().uploads().tmr_Upload.interval(), 11);
    EXPECT_TRUE(w->sld_Throttle->toolTip().isEmpty());
}

TEST_F(Main_Window, MonitorBoxesTrimAndEmptyTheMonitorAndADoubleClickBans)
{
    // Each query is put on top, so the list reads third, second, first. Trimming to 2 drops "first
    // query", the oldest, and leaves "second query" in row 1 for the double-click below.
    for (const char* q : {"first query", "second query", "third query"})
        S().searches().lv_Monitor.Add_Top({}, QString::fromLatin1(q));
    Click(w->Butt_pic[4]);
    Type(w->txt_Mon_Show, QStringLiteral("2"));
    EXPECT_EQ(S().searches().lv_Monitor.Count(), 2);
    // Type empties the box before it types, so the list must survive an empty box as well as one
    // that holds no number.
    Type(w->txt_Mon_Show, QStringLiteral("x"));
    EXPECT_EQ(S().searches().lv_Monitor.Count(), 2);

    Double_Click_Row(w->lv_Monitor, 1);
    // The ban is kept in two forms: a key made by Ban_Key for looking up, and the query's text in
    // the list of banned messages.
    EXPECT_TRUE(S().searches().Banned_Searches.contains(Searches::Ban_Key(QStringLiteral("second query"))));
    EXPECT_TRUE(S().C.lst_Banned_Msg.contains(QStringLiteral("second query")));

    Click(w->chk_Monitor);
    EXPECT_TRUE(S().C.chk_Monitor);
    Click(w->chk_Hits);
    EXPECT_TRUE(S().C.chk_Hits);
    // Switching the box empties the monitor in both directions. A new row is put in before the
    // second click, since a list that is already empty would prove nothing.
    EXPECT_EQ(S().searches().lv_Monitor.Count(), 0);
    S().searches().lv_Monitor.Add_Top({}, QStringLiteral("again"));
    Click(w->chk_Hits);
    EXPECT_FALSE(S().C.chk_Hits);
    EXPECT_EQ(S().searches().lv_Monitor.Count(), 0);
}

TEST_F(Main_Window, ConnectWith06BoxChoosesTheHelloOfNewConnections)
{
    Click(w->Butt_pic[0]);
    EXPECT_FALSE(w->chk_Connect06->isChecked()); // the test servents speak 0.4
    Click(w->chk_Connect06);
    EXPECT_EQ(S().settings.connect06, 1);
    S().options().Save_Settings();
    // The value is read back from the settings file; were it missing there, the empty default
    // would come back and fail the check.
    EXPECT_EQ(Read_Ini_Value("Quorvane", "connect06", S().files().Ini_Path(), {}), "1");
    Click(w->chk_Connect06);
    EXPECT_EQ(S().settings.connect06, 0);
}

// The list is what the box holds; "find more hosts" asks it, and the box's
// tooltip tells what each entry gave.
TEST_F(Main_Window, BootstrapBoxIsAskedByTheFindMoreHostsButton)
{
    Click(w->Butt_pic[0]);
    // A port taken from Free_Port, so that no real web cache is asked. The test looks only for an
    // entry about this address in the tooltip, whatever the outcome was.
    const QString cache = QStringLiteral("http://127.0.0.1:") + QString::number(test::Free_Port()) + "/gwc";
    Type(w->txt_Bootstrap, "nonsense " + cache);
    // The text is kept as typed, with the bad entry still in it; the entries are judged when they
    // are asked.
    EXPECT_EQ(S().settings.bootstrap, "nonsense " + cache);
    Click(w->Butt_Host[2]);
    // The outcome arrives some time after the click, so the tooltip is polled until it names the
    // cache.
    ASSERT_TRUE(Wait_Until([&] { return w->txt_Bootstrap->toolTip().contains(cache + ": "); }));
    EXPECT_TRUE(w->txt_Bootstrap->toolTip().contains("nonsense: neither a web cache (http://...) nor host:port"));
    S().options().Save_Settings();
    EXPECT_EQ(Read_Ini_Value("Quorvane", "bootstrap", S().files().Ini_Path(), {}), "nonsense " + cache);
}

TEST_F(Main_Window, SortBoxesAndHeaderClicksSortTheirLists)
{
    for (const char* h : {"2.2.2.2:1", "1.1.1.1:1", "3.3.3.3:1"})
        S().catcher().lv_Host_Catcher.Add_End(QString::fromLatin1(h), QString::fromLatin1(h));
    Click(w->Butt_pic[0]);
    Click(w->chk_Sort);
    EXPECT_TRUE(S().C.chk_Sort);
    EXPECT_TRUE(S().catcher().lv_Host_Catcher.Sorted());
    EXPECT_EQ(S().catcher().lv_Host_Catcher.Key(1), "1.1.1.1:1");
    QHeaderView* h = w->lv_Host_Catcher->header();
    // A header takes its clicks on its viewport. Five pixels in from the left edge is inside the
    // section, away from the border where a press would start a resize.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionPosition(0) + 5, h->height() / 2));
    // Column 0 already was the sort column, so the click turns the order round and keeps the
    // column.
    EXPECT_TRUE(S().catcher().lv_Host_Catcher.Descending());
    EXPECT_EQ(S().catcher().lv_Host_Catcher.Key(1), "3.3.3.3:1");

    Click(w->Butt_pic[3]);
    Click(w->chk_Sort_Search[0]);
    EXPECT_TRUE(S().C.chk_Sort_Search[0]);
    EXPECT_TRUE(S().searches().lv_Search[0].Sorted());
    EXPECT_FALSE(S().searches().lv_Search[1].Sorted());
    // Header clicks change the sort column also while sorting is off.
    h = w->lv_Search[0]->header();
    // Clicked a second time, so sorting is off again before the header is clicked.
    Click(w->chk_Sort_Search[0]);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionPosition(2) + 5, h->height() / 2));
    EXPECT_EQ(S().searches().lv_Search[0].Sort_Key(), 2);
}

TEST_F(Main_Window, TablesHaveTheirColumnsAndColumnDragsAreSaved)
{
    struct Columns {
        List_View* view;
        QStringList headers;
        QList<int> right; // columns, from 0
    };
    const Columns tables[] = {
        {w->lv_Search[1], {"File", "Type", "Size [bytes]", "Speed", "Info", "Sources"}, {1, 2, 3, 5}},
        {w->lv_Connections, {"Host", "Type", "Info  Sent/Recv/Drop", "Socket", "Buffer"}, {}},
        {w->lv_Monitor, {"Search", "Searcher", "Hops/TTL/Socket"}, {}},
        {w->lv_Host_Catcher, {"Host", "Files", "Size [MB]", "Hops", "TTL", "Socket", "Protocol"}, {1, 2, 3, 4, 5}},
        {w->lv_Download, {"File", "Size", "Status", "Location", "Socket"}, {1}},
        {w->lv_Download_Queue, {"File", "Size", "Location"}, {}},
        {w->lv_Upload, {"File", "Host", "Status", "Size", "Socket"}, {}},
    };
    for (const Columns& c : tables) {
        QAbstractItemModel* m = c.view->model();
        // ASSERT, because the loop below reads one header for each expected name and would run
        // past the model's columns if there were fewer.
        ASSERT_EQ(m->columnCount(), c.headers.size()) << c.view->objectName().toStdString();
        for (int n = 0; n < c.headers.size(); ++n) {
            EXPECT_EQ(m->headerData(n, Qt::Horizontal).toString(), c.headers[n]);
            const bool right = m->headerData(n, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
            // Checked both ways: a column not listed as right-aligned must not be so either.
            EXPECT_EQ(right, c.right.contains(n)) << c.view->objectName().toStdString() << " column " << n;
        }
    }
    EXPECT_EQ(w->lv_Monitor->header()->sectionSize(1), 219);
    w->lv_Monitor->header()->resizeSection(1, 150);
    // Unloading writes the settings file. It also marks the servent as shutting down, so TearDown
    // doesn't unload it again.
    S().Form_Unload();
    QFile ini(ts->Path(QStringLiteral("quorvane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The three widths stand in column order; only the middle one changed, from 219 to 150.
    EXPECT_TRUE(ini.readAll().contains("Monitor_LV=174;150;102"));
}

TEST_F(Main_Window, ResizingKeepsTheHeightAndTheTablesAndTitleButtonsFollowTheWidth)
{
    w->resize(700, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->height(), 486);
    // The width is taken as asked, while the height of 300 is raised to the least one.
    EXPECT_EQ(w->width(), 700);
    // Each table ends 10 pixels before the window's right edge: 700 - 10 = 690.
    for (List_View* v : w->Tables())
        EXPECT_EQ(v->x() + v->width(), 690) << v->objectName().toStdString();
    // The label starts at x = 260 and runs to the edge: 700 - 260 = 440. The title buttons keep
    // their distance from the right edge, the first at 700 - 55 = 645 and the others 15 further on
    // each.
    EXPECT_EQ(w->lbl_Stats[1]->width(), 440);
    EXPECT_EQ(w->Butt_Title[0]->geometry(), QRect(645, 6, 13, 11));
    EXPECT_EQ(w->Butt_Title[1]->x(), 660);
    EXPECT_EQ(w->Butt_Title[2]->x(), 675);

    w->resize(120, 486);
    QCoreApplication::processEvents();
    // 260 is the least width, so the 120 asked for isn't taken.
    EXPECT_EQ(w->width(), 260);
    EXPECT_EQ(w->height(), 486);
}

TEST_F(Main_Window, ATallerWindowGivesTheTablesTheRowsAndKeepsWhatIsBelowThemUnderThem)
{
    w->resize(600, 686); // 200 pixels taller than built in
    QCoreApplication::processEvents();
    ASSERT_EQ(w->height(), 686);
    // The expected places for 200 extra pixels: "down" is how far a control moves, "taller" how
    // much it grows. A height of 0 in built_in means that the height isn't checked; the width
    // there isn't read.
    const struct {
        QWidget* widget;
        QRect built_in;
        int down, taller;
    } cases[] = {
        // Two tables in a view share the extra rows; what stands between them moves by the first one's share.
        {w->lv_Connections, {10, 78, 0, 189}, 0, 100},   {w->txt_New_Connection, {164, 274, 147, 21}, 100, 0},
        {w->chk_Sort, {18, 328, 0, 0}, 100, 0},          {w->lv_Host_Catcher, {82, 328, 0, 121}, 100, 100},
        {w->lv_Upload, {10, 78, 0, 319}, 0, 200},        {w->Butt_Uploads[1], {18, 430, 0, 0}, 200, 0},
        {w->sld_Throttle, {292, 438, 0, 12}, 200, 0},    {w->lv_Download, {10, 78, 0, 181}, 0, 100},
        {w->Butt_Downloads[0], {20, 264, 0, 0}, 100, 0}, {w->lv_Download_Queue, {10, 316, 0, 99}, 100, 100},
        {w->txt_MaxDL, {330, 422, 0, 21}, 200, 0},       {w->txt_Search[2], {10, 90, 0, 21}, 0, 0},
        {w->lv_Search[2], {10, 117, 0, 301}, 0, 200},    {w->lbl_Found[2], {118, 426, 0, 0}, 200, 0},
        {w->lv_Monitor, {10, 96, 0, 357}, 0, 200},       {w->lbl_net_Inf[13], {300, 346, 97, 21}, 0, 0},
        {w->Butt_pic[3], {4 + 68 * 3, 28, 0, 0}, 0, 0},  {w->lbl_Stats[0], {2, 461, 0, 17}, 200, 0},
        {w->lbl_Stats[1], {260, 461, 0, 17}, 200, 0},
    };
    for (const auto& c : cases) {
        // Names the control in a failure message, by its class where it has no object name.
        SCOPED_TRACE(c.widget->objectName().isEmpty() ? c.widget->metaObject()->className()
                                                      : c.widget->objectName().toStdString());
        // For lv_Download_Queue this is y = 316 + 100 = 416 and a height of 99 + 100 = 199.
        // Controls of hidden views are checked as well, since they too must follow the window.
        EXPECT_EQ(c.widget->y(), c.built_in.y() + c.down);
        if (c.built_in.height() > 0) {
            EXPECT_EQ(c.widget->height(), c.built_in.height() + c.taller);
        }
    }
    for (List_View* v : w->Tables())
        EXPECT_EQ(v->x() + v->width(), 590) << "the width rule still holds";
    Click(w->Butt_pic[2]);
    Save_Shot(w.get(), "downloads-taller");

    // Back at the built-in height everything is at its built-in place, and
    // the built-in height is the least.
    w->resize(600, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->height(), 486);
    // The same table again without the offsets. If places were worked out from the last ones and
    // not from the built-in ones, an error would add up and show here.
    for (const auto& c : cases) {
        EXPECT_EQ(c.widget->y(), c.built_in.y());
        if (c.built_in.height() > 0) {
            EXPECT_EQ(c.widget->height(), c.built_in.height());
        }
    }
}

TEST_F(Main_Window, ATallerWindowSavesItsHeightAsAFourthPieceOfMainPos)
{
    // The pieces are width, top, left and height, at 15 twips to the pixel: 9840 / 15 = 656 and
    // 10290 / 15 = 686.
    w->Place_Window(QStringLiteral("9840;150;300;10290"));
    EXPECT_EQ(w->size(), QSize(656, 686));
    EXPECT_EQ(w->Main_Pos({}), "9840;150;300;10290");
    w->Place_Window(QStringLiteral("9840;150;300;1500")); // never below the built-in height
    // 1500 twips are 100 pixels, which is raised to 486. At that height the fourth piece is left
    // out when the place is written, so the text has three pieces again.
    EXPECT_EQ(w->height(), 486);
    EXPECT_EQ(w->Main_Pos({}), "9840;150;300");
}

TEST_F(Main_Window, PlaceComesFromAndGoesToMainPosInTwips)
{
    w->Place_Window(QStringLiteral("9840;150;300"));
    EXPECT_EQ(w->width(), 656);
    // The top comes before the left in the text: 150 / 15 = 10 is y, 300 / 15 = 20 is x.
    EXPECT_EQ(w->y(), 10);
    EXPECT_EQ(w->x(), 20);
    EXPECT_EQ(w->Main_Pos({}), "9840;150;300");
    // A piece that is missing or no number leaves its property as it was.
    w->Place_Window(QStringLiteral("abc;300"));
    // "abc" is no number, so the width stays at 656; 300 gives y = 20; the third piece is missing,
    // so x stays at 20.
    EXPECT_EQ(w->width(), 656);
    EXPECT_EQ(w->y(), 20);
    EXPECT_EQ(w->x(), 20);
    // A place that no screen shows falls back to the built-in place.
    w->Place_Window(QStringLiteral("9840;3000000;3000000"));
    // 3000000 twips are 200000 pixels, far outside a screen. Without the fallback the window would
    // open where nobody can reach it.
    EXPECT_EQ(w->pos(), QPoint(10, 10));
}

TEST_F(Main_Window, StatisticsViewShowsVersionCreditsAndOpensTheLinks)
{
    QTest::keyClick(w.get(), Qt::Key_F7);
    EXPECT_EQ(w->lbl_Version->text(), "Version: " + Version_Text());
    EXPECT_TRUE(w->lbl_Credits->text().startsWith("Special Thanks to: "));
    EXPECT_EQ(w->lbl_net_Inf[13]->geometry(), QRect(300, 346, 97, 21));
    Click(w->lbl_Link[0]);
    Click(w->lbl_Link[1]);
    // The links go through the servent's prompts, which the fixture records, so no browser or mail
    // program starts during the test.
    EXPECT_EQ(rec.opened, QStringList({frm_Main::Web_Page, frm_Main::Mail_Address}));
}

TEST_F(Main_Window, ClosingTheWindowShutsTheServentDown)
{
    // View 4 differs from the view at start, so the value found in the file must come from this
    // click.
    Click(w->Butt_pic[4]);
    w->close();
    // Closing has already unloaded the servent; TearDown looks at this flag and doesn't do it a
    // second time.
    EXPECT_TRUE(S().Shutting_Down);
    EXPECT_FALSE(w->isVisible());
    QFile ini(ts->Path(QStringLiteral("quorvane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("SelectedWnd=4"));
}

TEST_F(Main_Window, TheCloseTitleButtonClosesTheWindow)
{
    QSignalSpy close(w.get(), &frm_Main::Close_Requested);
    Click(w->Butt_Title[2]);
    EXPECT_EQ(close.count(), 1);
    EXPECT_TRUE(S().Shutting_Down);
}

TEST_F(Main_Window, BusyDisablesTheWindowWithTheWaitCursor)
{
    // After a scan the window must be usable again, with its usual title.
    S().Scan_Files();
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(w->windowTitle(), Main_Title());
    w->Set_Busy(true);
    EXPECT_FALSE(w->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    w->Set_Busy(false);
    EXPECT_TRUE(w->isEnabled());
    // The override cursor belongs to the whole application, so one left behind would also stay for
    // the tests that follow.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

struct Saved_View : Main_Window {
    // SetUp asks for these before the servent starts, so the window finds them as saved settings.
    // In pixels the place is 8000 / 15 = 533 wide with the fraction dropped, y = 300 / 15 = 20 and
    // x = 450 / 15 = 30.
    QMap<QString, QString> Extra_Settings() override { return {{"SelectedWnd", "3"}, {"Main_Pos", "8000;300;450"}}; }
};

TEST_F(Saved_View, StartsOnTheSavedViewAndPlace)
{
    Expect_Only_View(*w, 3, 0);
    EXPECT_EQ(w->width(), 533);
    EXPECT_EQ(w->pos(), QPoint(30, 20));
}

struct Bad_Saved_View : Main_Window {
    // The views are numbered 0 to 5, so 9 names none of them.
    QMap<QString, QString> Extra_Settings() override { return {{"SelectedWnd", "9"}}; }
};

TEST_F(Bad_Saved_View, AViewOutOfRangeShowsTheUploadsView)
{
    // The fallback is the same view that a first run shows.
    Expect_Only_View(*w, 1, 0);
}

} // namespace
} // namespace qv
