// The tray icon, the window chrome, the socket status window and the help
// page: on a plain window where that shows the behaviour best, and on the
// complete main window of a started servent where the pieces meet.
#include "main_window_fixture.h"
#include "ui/frm_options.h"
#include "ui/frm_status.h"
#include "ui/help.h"
#include "ui/tray_icon.h"
#include "ui/window_chrome.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Main_Window_Fixture;
using test::Wait_Until;

// ---- Tray icon on a plain window ----

struct Tray_On_A_Window : ::testing::TestWithParam<bool> {
    QWidget window;
    Tray_Icon tray{&window};
    void SetUp() override
    {
        const bool available = GetParam();
        tray.Tray_Available = [available] { return available; };
        tray.Add_Tray_Icon();
        window.resize(200, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void Minimize()
    {
        window.showMinimized();
        QTest::qWait(20); // the tray hides the window once the state change is through
    }
};

TEST_P(Tray_On_A_Window, MinimizingNeverLosesTheWindow)
{
    const bool available = GetParam();
    EXPECT_EQ(tray.Icon()->toolTip(), "Quorvane");
    EXPECT_EQ(tray.Icon()->isVisible(), available);

    Minimize();
    EXPECT_TRUE(window.isMinimized());
    // With a notification area only the icon remains; without one the window
    // stays minimized in the taskbar, where the user finds it again.
    EXPECT_EQ(window.isHidden(), available);

    // A double-click brings it back in its normal state, and so does the one
    // activation a StatusNotifier tray reports for a click.
    for (auto click : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Trigger}) {
        SCOPED_TRACE(click);
        if (!window.isMinimized())
            Minimize();
        Q_EMIT tray.Icon()->activated(QSystemTrayIcon::MiddleClick); // other buttons do nothing
        EXPECT_TRUE(window.isMinimized());
        Q_EMIT tray.Icon()->activated(click);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
    }
}

TEST_P(Tray_On_A_Window, RightClickOffersThePopupMenuOnlyWhileTheWindowIsHidden)
{
    const bool available = GetParam();
    QStringList entries;
    for (QAction* a : tray.Popup->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, QStringList({"&Restore", "-", "&Connections", "&Uploads", "&Downloads", "&Search", "&Monitor",
                                    "S&tatistics", "-", "&Pause All Transfers", "-", "&Exit"}));

    Q_EMIT tray.Icon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(tray.Popup->isVisible());
    // A double-click on a window that is shown changes nothing.
    window.move(40, 50);
    Q_EMIT tray.Icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());

    Minimize();
    Q_EMIT tray.Icon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(tray.Popup->isVisible(), available);
    if (!available)
        return;
    tray.mnuRestore->trigger();
    tray.Popup->hide();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_P(Tray_On_A_Window, AViewEntryBringsTheWindowBackOnThatView)
{
    QSignalSpy views(&tray, &Tray_Icon::View_Requested);
    Minimize();
    tray.mnuView[3]->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    ASSERT_EQ(views.count(), 1);
    EXPECT_EQ(views[0][0].toInt(), 3);
}

TEST_P(Tray_On_A_Window, ClosingToTheTrayHidesTheWindowOnlyWhereThereIsATray)
{
    const bool available = GetParam();
    bool to_tray = false;
    tray.Close_To_Tray = [&] { return to_tray; };
    EXPECT_FALSE(tray.Closes_To_Tray());
    to_tray = true;
    EXPECT_EQ(tray.Closes_To_Tray(), available) << "without a tray the window closes as usual";
    if (!available)
        return;
    window.close();
    QTest::qWait(20);
    EXPECT_TRUE(window.isHidden());
    EXPECT_TRUE(window.isMinimized()) << "it waits in the tray, where the icon brings it back";
    Q_EMIT tray.Icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
}

TEST_P(Tray_On_A_Window, ExitClosesTheWindowAndTheIconCanBeRemoved)
{
    bool closed = false;
    struct Close_Watch : QObject {
        bool& closed;
        explicit Close_Watch(bool& c) : closed(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Close)
                closed = true;
            return false;
        }
    } watch(closed);
    window.installEventFilter(&watch);
    tray.Close_To_Tray = [] { return true; }; // "&Exit" ends the program all the same
    Minimize();
    tray.mnuExit->trigger();
    EXPECT_TRUE(closed);
    tray.Remove_Tray_Icon();
    EXPECT_FALSE(tray.Icon()->isVisible());
}

TEST(Tray_Icon_Later, ANotificationAreaThatAppearsAfterStartGetsTheIconBeforeTheWindowHides)
{
    QWidget window;
    Tray_Icon tray(&window);
    bool available = false;
    tray.Tray_Available = [&] { return available; };
    tray.Add_Tray_Icon();
    window.show();
    EXPECT_FALSE(tray.Icon()->isVisible());
    available = true;
    window.showMinimized();
    ASSERT_TRUE(Wait_Until([&] { return window.isHidden(); }, 2000));
    EXPECT_TRUE(tray.Icon()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(NotificationArea, Tray_On_A_Window, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

// ---- The main window of a started servent ----

struct Chrome : Main_Window_Fixture {
    Window_Parts* P() { return Parts_Of(*w); }
    static void Send_Mouse(QWidget* to, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
                           Qt::MouseButtons held)
    {
        QMouseEvent e(type, to->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    }
    static Qt::CursorShape Override_Cursor()
    {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c ? c->shape() : Qt::BitmapCursor;
    }
    // A double-click on the title bar as the window system delivers it.
    void Double_Click_Title()
    {
        QWidget* bar = w->Butt_TitleBar;
        const QPoint g = bar->mapToGlobal(QPoint(50, 10));
        Send_Mouse(bar, QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton);
        Send_Mouse(bar, QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton);
        Send_Mouse(bar, QEvent::MouseButtonDblClick, g, Qt::LeftButton, Qt::LeftButton);
        Send_Mouse(bar, QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton);
    }
    QString Saved_Main_Pos()
    {
        QFile f(ts->Path("quorvane.ini"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("Main_Pos="))
                return QString::fromLatin1(line.mid(9).trimmed());
        return {};
    }
};

TEST_F(Chrome, PartsAreAttachedToTheMainWindow)
{
    ASSERT_NE(P(), nullptr);
    EXPECT_NE(P()->Options, nullptr);
    EXPECT_TRUE(P()->Options->isHidden());
    EXPECT_EQ(w->windowTitle(), "Quorvane " + Version_Text());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(P()->Tray->Icon_Added());
    // The window, the program and the tray show the program's picture.
    const QImage picture(QStringLiteral(QV_SOURCE_DIR "/packaging/quorvane.png"));
    ASSERT_FALSE(picture.isNull());
    for (const QIcon& icon : {w->windowIcon(), QGuiApplication::windowIcon(), P()->Tray->Icon()->icon()})
        EXPECT_EQ(icon.pixmap(picture.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                  picture.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(Chrome, DraggingTheTitleBarWithTheLeftButtonMovesTheWindow)
{
    w->move(100, 100);
    const QPoint start = w->pos();
    QWidget* bar = w->Butt_TitleBar;
    const QPoint g = bar->mapToGlobal(QPoint(50, 10));

    // Another button does nothing.
    Send_Mouse(bar, QEvent::MouseButtonPress, g, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Send_Mouse(bar, QEvent::MouseMove, g + QPoint(30, 20), Qt::NoButton, Qt::RightButton);
    Send_Mouse(bar, QEvent::MouseButtonRelease, g + QPoint(30, 20), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(w->pos(), start);

    Send_Mouse(bar, QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(P()->Chrome->Dragging());
    EXPECT_EQ(Override_Cursor(), Qt::SizeAllCursor);
    Send_Mouse(bar, QEvent::MouseMove, g + QPoint(15, 5), Qt::NoButton, Qt::LeftButton);
    Send_Mouse(bar, QEvent::MouseMove, g + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->pos(), start + QPoint(30, 20));
    Send_Mouse(bar, QEvent::MouseButtonRelease, g + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(P()->Chrome->Dragging());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Send_Mouse(bar, QEvent::MouseMove, g + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w->pos(), start + QPoint(30, 20));
}

TEST_F(Chrome, TheBackgroundDragsButAControlDoesNot)
{
    w->move(100, 100);
    const QPoint start = w->pos();
    // Between the title bar and the title-bar buttons no control stands.
    const QPoint empty(300, 12);
    ASSERT_EQ(w->childAt(empty), nullptr);
    const QPoint g = w->mapToGlobal(empty);
    Send_Mouse(w.get(), QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton);
    Send_Mouse(w.get(), QEvent::MouseMove, g + QPoint(-20, 7), Qt::NoButton, Qt::LeftButton);
    Send_Mouse(w.get(), QEvent::MouseButtonRelease, g + QPoint(-20, 7), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(w->pos(), start + QPoint(-20, 7));

    // A press on a label is the label's, not the background's.
    QLabel* label = w->lbl_Stats[0];
    const QPoint on_label = label->mapToGlobal(label->rect().center());
    QTest::mousePress(label, Qt::LeftButton, {}, label->rect().center());
    EXPECT_FALSE(P()->Chrome->Dragging());
    Send_Mouse(w.get(), QEvent::MouseMove, on_label + QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
    QTest::mouseRelease(label, Qt::LeftButton, {}, label->rect().center());
    EXPECT_EQ(w->pos(), start + QPoint(-20, 7));
}

TEST_F(Chrome, ThePressedEdgeOfTheBackgroundResizesTheWindow)
{
    w->setGeometry(100, 100, 542, 486);
    const QPoint corner(w->width() - 2, w->height() - 2); // below the status line, right of it
    ASSERT_EQ(w->childAt(corner), nullptr);
    EXPECT_EQ(P()->Chrome->Edges_At(corner), Qt::RightEdge | Qt::BottomEdge);
    EXPECT_EQ(P()->Chrome->Edges_At(QPoint(300, 12)), Qt::Edges()) << "inside, the background moves the window";
    const QPoint g = w->mapToGlobal(corner);
    Send_Mouse(w.get(), QEvent::MouseMove, g, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w->cursor().shape(), Qt::SizeFDiagCursor);
    Send_Mouse(w.get(), QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(P()->Chrome->Resizing());
    Send_Mouse(w.get(), QEvent::MouseMove, g + QPoint(60, 120), Qt::NoButton, Qt::LeftButton);
    Send_Mouse(w.get(), QEvent::MouseButtonRelease, g + QPoint(60, 120), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(P()->Chrome->Resizing());
    EXPECT_EQ(w->geometry(), QRect(100, 100, 602, 606));
    EXPECT_EQ(w->lbl_Stats[0]->y(), 461 + 120);

    // From the left edge the right edge stays, and the least width holds.
    const QPoint left = w->mapToGlobal(QPoint(1, 300));
    Send_Mouse(w.get(), QEvent::MouseButtonPress, left, Qt::LeftButton, Qt::LeftButton);
    Send_Mouse(w.get(), QEvent::MouseMove, left + QPoint(500, 0), Qt::NoButton, Qt::LeftButton);
    Send_Mouse(w.get(), QEvent::MouseButtonRelease, left + QPoint(500, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(w->geometry(), QRect(100 + 602 - 260, 100, 260, 606));
}

TEST_F(Chrome, ADoubleClickOnTheTitleBarMaximizesAndRestores)
{
    Double_Click_Title();
    ASSERT_TRUE(Wait_Until([&] { return w->isMaximized(); }, 2000));
    EXPECT_FALSE(P()->Chrome->Dragging());
    Double_Click_Title();
    EXPECT_TRUE(Wait_Until([&] { return !w->isMaximized(); }, 2000));
}

// Quit maximized, started again: the window comes back maximized, and
// un-maximizing puts it at the normal place and size it had before.
TEST_F(Chrome, AMaximizedWindowIsRememberedAcrossARestart)
{
    w->Place_Window(QStringLiteral("9840;150;300;9000"));
    const QRect normal(20, 10, 656, 600);
    ASSERT_EQ(w->geometry(), normal);
    Double_Click_Title();
    ASSERT_TRUE(Wait_Until([&] { return w->isMaximized(); }, 2000));
    Click(w->Butt_Title[2]);
    ASSERT_TRUE(S().Shutting_Down);
    EXPECT_EQ(Saved_Main_Pos(), "9840;150;300;9000;max");

    w.reset();
    ts->s = std::make_unique<Servent>(ts->dir.path());
    w = std::make_unique<frm_Main>(*ts->s);
    ts->s->Set_Prompts(&rec);
    ts->Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(Wait_Until([&] { return w->isMaximized(); }, 2000));
    EXPECT_NE(w->geometry(), normal);
    EXPECT_EQ(w->Main_Pos({}), "9840;150;300;9000;max") << "quitting now keeps the normal place";
    Double_Click_Title();
    ASSERT_TRUE(Wait_Until([&] { return !w->isMaximized(); }, 2000));
    EXPECT_EQ(w->geometry(), normal);

    // A window that quits un-maximized starts so again.
    Click(w->Butt_Title[2]);
    EXPECT_EQ(Saved_Main_Pos(), "9840;150;300;9000");
}

TEST_F(Chrome, HelpButtonWritesTheHelpPageAndOpensIt)
{
    QStandardPaths::setTestModeEnabled(true);
    Click(w->Butt_Title[0]);
    ASSERT_EQ(rec.opened.size(), 1);
    const QUrl url(rec.opened[0]);
    ASSERT_TRUE(url.isLocalFile()) << rec.opened[0].toStdString();
    QFile page(url.toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    EXPECT_EQ(html, Help_Page_Html());
    for (const char* topic : {"Connecting", "Searching", "Downloading", "Sharing", "options"})
        EXPECT_TRUE(html.contains(topic)) << topic;
    QStandardPaths::setTestModeEnabled(false);
}

TEST(Help_Page, AFolderThatCannotBeWrittenIsReportedNotOpened)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder path that runs through a plain file cannot be created.
    EXPECT_TRUE(Write_Help_Page(dir.filePath("file/help")).isEmpty());
    const QString written = Write_Help_Page(dir.filePath("cache"));
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(QFile::exists(written));
}

TEST_F(Chrome, MinimizedToTheTrayAndExitedItStartsInTheTrayNextTime)
{
    P()->Tray->Tray_Available = [] { return true; };
    Click(w->Butt_Title[1]);
    ASSERT_TRUE(Wait_Until([&] { return w->isHidden(); }, 2000));
    EXPECT_TRUE(w->isMinimized());
    Q_EMIT P()->Tray->Icon()->activated(QSystemTrayIcon::Context);
    ASSERT_TRUE(P()->Tray->Popup->isVisible());
    P()->Tray->mnuExit->trigger();
    P()->Tray->Popup->hide();
    EXPECT_TRUE(S().Shutting_Down);
    EXPECT_FALSE(P()->Tray->Icon_Added());
    EXPECT_EQ(Saved_Main_Pos(), "min");
}

TEST_F(Chrome, WithoutANotificationAreaMinimizingKeepsTheWindowInTheTaskbar)
{
    P()->Tray->Tray_Available = [] { return false; };
    Click(w->Butt_Title[1]);
    QTest::qWait(30);
    EXPECT_TRUE(w->isMinimized());
    EXPECT_FALSE(w->isHidden());
    w->showNormal();
    EXPECT_FALSE(w->isMinimized());
}

TEST_F(Chrome, RightClickOnAddShowsTheSocketStatusWindow)
{
    Click(w->Butt_pic[0]);
    Click(w->Butt_Host[1], Qt::RightButton);
    ASSERT_NE(P()->Status, nullptr);
    frm_Status* status = P()->Status;
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->windowTitle(), "Socket Status");
    EXPECT_EQ(status->size(), QSize(371, 546));
    EXPECT_TRUE(status->windowFlags() & Qt::Tool);
    EXPECT_EQ(status->txt_Status->geometry(), QRect(2, 2, 367, 541));
    EXPECT_TRUE(status->txt_Status->isReadOnly());
    QString report = S().connections().Status_Report();
    report.replace("\r\n", "\n");
    EXPECT_EQ(status->txt_Status->toPlainText(), report);

    // The text is a snapshot: a new right-click rebuilds it in the same window.
    status->txt_Status->setPlainText("stale");
    Click(w->Butt_Host[1], Qt::RightButton);
    EXPECT_EQ(P()->Status, status);
    EXPECT_EQ(status->txt_Status->toPlainText(), report);
}

TEST_F(Chrome, ConfigButtonAndF8ShowTheOptionsWithTheEngineValues)
{
    frmOptions* dlg = P()->Options;
    Click(w->Butt_pic[6]);
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->txt_Port->text(), QString::number(ts->port));
    EXPECT_EQ(dlg->lbl_Port->text(), "Current port: " + QString::number(ts->port));
    EXPECT_EQ(dlg->txt_MaxTTL->text(), "5");
    dlg->Show_Tab(3);
    dlg->close();
    EXPECT_TRUE(dlg->isHidden());
    QTest::keyClick(w.get(), Qt::Key_F8);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Current_Tab(), 3);
}

// The dialog's controls are made when it is first shown: what the engine and
// the skins page were told while it had never been shown is what it shows.
TEST_F(Chrome, OptionsNeverShownYetShowWhatTheEngineHoldsWhenFirstShown)
{
    QTemporaryDir skins;
    QImage blue(448, 216, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(skins.filePath("blue.bmp"), "BMP"));
    QDir(skins.path()).mkdir("more");

    frmOptions* dlg = P()->Options;
    ASSERT_TRUE(dlg->isHidden());
    EXPECT_EQ(dlg->Current_Tab(), 0);
    S().C.txt_MaxTTL = "9";
    S().C.chk_Ignore_HTM = true;
    S().C.lst_Banned_Msg = QStringList{"buy now"};
    S().Changed();
    dlg->Set_Skin_Folder(skins.path());

    QTest::keyClick(w.get(), Qt::Key_F8);
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Current_Tab(), 0);
    EXPECT_TRUE(dlg->picOptions[0]->isVisible());
    EXPECT_FALSE(dlg->picOptions[6]->isVisible());
    EXPECT_EQ(dlg->txt_MaxTTL->text(), "9");
    EXPECT_TRUE(dlg->chk_Ignore_HTM->isChecked());
    ASSERT_EQ(dlg->lst_Banned_Msg->count(), 1);
    EXPECT_EQ(dlg->lst_Banned_Msg->item(0)->text(), "buy now");
    EXPECT_EQ(dlg->txt_Port->text(), QString::number(ts->port));
    ASSERT_EQ(dlg->file_Skin->count(), 1);
    EXPECT_EQ(dlg->file_Skin->item(0)->text(), "blue.bmp");
    ASSERT_EQ(dlg->lst_Skins->count(), 1);
    EXPECT_EQ(dlg->lst_Skins->item(0)->text(), "more");

    // Once made, the controls follow the engine as before.
    S().C.txt_MaxTTL = "4";
    S().Changed();
    EXPECT_EQ(dlg->txt_MaxTTL->text(), "4");
}

TEST_F(Chrome, ASkinChosenOnTheSkinsPagePaintsTheWindow)
{
    QTemporaryDir skins;
    QImage red(448, 216, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(skins.filePath("red.bmp"), "BMP"));
    frmOptions* dlg = P()->Options;
    dlg->Choose_Folder = [&](const QString&) { return skins.path(); };
    Click(w->Butt_pic[6]);
    dlg->Show_Tab(3);
    Click(dlg->cmd_Change_Skin);
    ASSERT_EQ(dlg->file_Skin->count(), 1);
    QTest::mouseClick(dlg->file_Skin->viewport(), Qt::LeftButton, {},
                      dlg->file_Skin->visualItemRect(dlg->file_Skin->item(0)).center());
    EXPECT_TRUE(rec.boxes.isEmpty());
    EXPECT_EQ(S().settings.skin, skins.filePath("red.bmp"));
    EXPECT_EQ(S().settings.skin_folder, skins.path());
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::red));
}

} // namespace
} // namespace qv
