// The options dialog, driven the way a user drives it: tabs clicked, keys
// typed into its boxes, buttons clicked, and the engine's settings and the
// recorded prompts checked afterwards.
#include "support/servent_fixture.h"
#include "ui/frm_options.h"
#include "ui/tab_rows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Test_Servent;
using test::Wait_Until;

// A servent that is not started (no socket is opened) and its dialog, shown.
struct Dialog_Fixture : ::testing::Test {
    QTemporaryDir dir;
    Servent S{dir.path()};
    frmOptions dlg{S};

    void SetUp() override
    {
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    // Clicks a tab where the user clicks it.
    void Click_Tab(int n)
    {
        QTest::mouseClick(dlg.tbsOptions, Qt::LeftButton, {}, dlg.tbsOptions->tabRect(n).center());
    }
    // Clicks a check box on its box.
    static void Click_Check(QCheckBox* c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(6, c->height() / 2)); }
    // Replaces a box's text as a user does: select all, then type.
    static void Type(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        if (text.isEmpty())
            QTest::keyClick(box, Qt::Key_Delete);
        else
            QTest::keyClicks(box, text);
    }
    // Replaces a box's text in one edit (a paste).
    static void Paste(QLineEdit* box, const QString& text)
    {
        box->selectAll();
        box->insert(text);
    }
    Recorded_Prompts& R() { return S.Recorded(); }
};

TEST_F(Dialog_Fixture, IsTheFixedConfigurationDialogWithSevenTabs)
{
    EXPECT_EQ(dlg.windowTitle(), "Configuration");
    EXPECT_EQ(dlg.size(), QSize(408, 328));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dlg.isModal());
    EXPECT_EQ(dlg.cmdOK->text(), "OK");
    EXPECT_EQ(dlg.cmdOK->geometry(), QRect(328, 301, 73, 25));

    struct Tab {
        const char *caption, *key, *tip;
    };
    const Tab tabs[] = {
        {"Downloads", "Group1", "This is where the files you download are save too."},
        {"Shared Files", "Group2", "These are the options for the files you share."},
        {"Your Connection", "Group3", "This is where you specify your connection details."},
        {"Skins", "Group4", "Change Skins Here!"},
        {"Spam", "Group5", "Spam Protection Options"},
        {"Private Network", "Group6", "Private Network Options"},
        {"Miscellaneous", "Group7", "Various Configuration Options"},
    };
    ASSERT_EQ(dlg.tbsOptions->count(), 7);
    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(dlg.tbsOptions->tabText(n), tabs[n].caption);
        EXPECT_EQ(dlg.tbsOptions->tabData(n).toString(), tabs[n].key);
        EXPECT_EQ(dlg.tbsOptions->tabToolTip(n), tabs[n].tip);
        EXPECT_EQ(dlg.picOptions[size_t(n)]->geometry(), QRect(14, 44, 379, 252));
    }
    // The first tab's page is shown first, and only it.
    EXPECT_EQ(dlg.Current_Tab(), 0);
    EXPECT_TRUE(dlg.picOptions[0]->isVisible());
    for (int n = 1; n < 7; ++n)
        EXPECT_FALSE(dlg.picOptions[size_t(n)]->isVisible());

    // Every page holds its frames with their captions.
    const std::vector<QStringList> frames = {
        {"Downloads"},
        {"Shared Files ", "Files with these extensions will be shared ", "Web Interface"},
        {"Local IP (Do not enter your port here)", "Listening Port:", "Connection speed"},
        {"Skins"},
        {"Search Spam", "Search Results Spam"},
        {"Private Network"},
        {"TTL settings - Defaults to 5", "Host Catcher", "Window"},
    };
    for (size_t n = 0; n < frames.size(); ++n) {
        QStringList titles;
        for (auto* g : dlg.picOptions[n]->findChildren<QGroupBox*>())
            titles << g->title();
        EXPECT_EQ(titles, frames[n]) << "page " << n;
    }
    EXPECT_TRUE(dlg.lbl_Private_Warning->text().startsWith(
        "NOTE: Do not adjust these settings unless you know what you are doing.  It can render your version "
        "unusable.  If you have done this, click the \"Restore Default Settings\" button.\n\nTo create a private "
        "network, you and all your peers must change"));
}

TEST_F(Dialog_Fixture, EveryTabShowsWholeAndTheClickedOnesRowMovesNextToThePage)
{
    Tab_Rows* strip = dlg.tbsOptions;
    EXPECT_TRUE(strip->findChildren<QWidget*>().isEmpty()) << "no scroll arrows";
    EXPECT_GT(strip->rowCount(), 1);
    EXPECT_LE(strip->geometry().bottom(), 44) << "the strip ends above the pages";
    EXPECT_GE(strip->y(), 0);
    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        Click_Tab(n);
        EXPECT_EQ(dlg.Current_Tab(), n);
        const QRect r = strip->tabRect(n);
        EXPECT_EQ(r.bottom(), strip->rect().bottom()) << "the current row stands on the page";
        for (int t = 0; t < 7; ++t) {
            const QRect other = strip->tabRect(t);
            EXPECT_TRUE(strip->rect().contains(other)) << t;
            EXPECT_GE(other.width(), strip->fontMetrics().horizontalAdvance(strip->tabText(t))) << t;
            EXPECT_TRUE(t == n || !other.intersects(r)) << t;
        }
    }
    Click_Tab(2);
    if (const QString shots = qEnvironmentVariable("QUORVANE_TEST_SHOTS"); !shots.isEmpty())
        dlg.grab().save(shots + "/options-tabs.png");
}

TEST_F(Dialog_Fixture, ClickingATabShowsOnlyItsPageEnabled)
{
    Click_Tab(4);
    EXPECT_EQ(dlg.Current_Tab(), 4);
    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(dlg.picOptions[size_t(n)]->isVisible(), n == 4) << n;
        EXPECT_EQ(dlg.picOptions[size_t(n)]->isEnabled(), n == 4) << n;
    }
}

TEST_F(Dialog_Fixture, CtrlTabWalksThePagesAndWrapsFromAnyControl)
{
    // The keys reach the dialog first, also from a multi-line box that would take a Tab itself.
    Click_Tab(1);
    dlg.txt_Ext->setFocus();
    const QString ext = dlg.txt_Ext->toPlainText();
    QTest::keyClick(dlg.txt_Ext, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(dlg.Current_Tab(), 2);
    EXPECT_TRUE(dlg.picOptions[2]->isVisible());
    EXPECT_FALSE(dlg.picOptions[1]->isVisible());
    EXPECT_EQ(dlg.txt_Ext->toPlainText(), ext);

    const int expected[] = {3, 4, 5, 6, 0, 1};
    for (int n : expected) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dlg, Qt::Key_Tab,
                        Qt::ControlModifier);
        EXPECT_EQ(dlg.Current_Tab(), n);
        EXPECT_TRUE(dlg.picOptions[size_t(n)]->isVisible());
    }
    // Tab alone moves the focus, not the page.
    QTest::keyClick(&dlg, Qt::Key_Tab);
    EXPECT_EQ(dlg.Current_Tab(), 1);
}

TEST_F(Dialog_Fixture, CloseBoxAndOkOnlyHideAndTheSamePageComesBack)
{
    Click_Tab(5);
    dlg.close();
    EXPECT_TRUE(dlg.isHidden());
    dlg.show();
    EXPECT_EQ(dlg.Current_Tab(), 5);
    EXPECT_TRUE(dlg.picOptions[5]->isVisible());

    Click_Tab(2);
    Type(dlg.txt_Port, "6400");
    QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
    EXPECT_TRUE(dlg.isHidden());
    dlg.show();
    EXPECT_EQ(dlg.Current_Tab(), 2);
    EXPECT_EQ(dlg.txt_Port->text(), "6400");

    // When the program ends the dialog closes for good.
    dlg.Unload();
    EXPECT_TRUE(dlg.isHidden());
}

// The boxes' rules and ranges are the engine's and are tested there; here
// each box hands what is typed to its rule and keeps showing what was typed.
TEST_F(Dialog_Fixture, NumericBoxesHandWhatIsTypedToTheirRules)
{
    struct Case {
        int tab;
        QLineEdit* box;
        const char* text;
        std::function<int()> setting;
        int expected;
    };
    S.settings.num_results = 64;
    const Case cases[] = {
        {6, dlg.txt_MaxTTL, "7", [&] { return int(S.settings.maxttl2); }, 7},
        {6, dlg.txt_MYTTL, "2", [&] { return int(S.settings.myttl2); }, 2},
        {6, dlg.txt_Host_Num, "250", [&] { return int(S.settings.host_count); }, 250},
        {1, dlg.txt_Search_Num_To_Return, "255", [&] { return int(S.settings.num_results); }, 255},
        // Refused by the rule: the setting stays, the box still shows the text.
        {1, dlg.txt_Search_Num_To_Return, "300", [&] { return int(S.settings.num_results); }, 255},
        {6, dlg.txt_MaxTTL, "abc", [&] { return int(S.settings.maxttl2); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Click_Tab(c.tab);
        Paste(c.box, c.text);
        EXPECT_EQ(c.setting(), c.expected);
        EXPECT_EQ(c.box->text(), c.text);
    }

    // Typed key by key, each keystroke is an edit.
    Type(dlg.txt_MaxTTL, "12");
    EXPECT_EQ(S.settings.maxttl2, 12);
    EXPECT_EQ(S.C.txt_MaxTTL, "12");
}

TEST_F(Dialog_Fixture, ForcingAnInvalidAddressIsRefusedWithAWarning)
{
    Click_Tab(2);
    Type(dlg.txt_ForcedIP, "1.2.3");
    Click_Check(dlg.chk_ForceIP);
    ASSERT_EQ(R().boxes.size(), 1);
    EXPECT_EQ(R().boxes[0].title, "Invalid IP Entered");
    EXPECT_EQ(R().boxes[0].text, "The IP entered is not valid, please correct it and try enabling again.");
    EXPECT_FALSE(dlg.chk_ForceIP->isChecked());
    EXPECT_FALSE(S.C.chk_ForceIP);
    EXPECT_TRUE(dlg.txt_ForcedIP->isEnabled());

    // A good address is taken and then locked while forcing is on.
    Type(dlg.txt_ForcedIP, "203.0.113.7");
    Click_Check(dlg.chk_ForceIP);
    EXPECT_EQ(R().boxes.size(), 1);
    EXPECT_TRUE(dlg.chk_ForceIP->isChecked());
    EXPECT_TRUE(S.C.chk_ForceIP);
    EXPECT_EQ(S.C.txt_ForcedIP, "203.0.113.7");
    EXPECT_FALSE(dlg.txt_ForcedIP->isEnabled());
    Click_Check(dlg.chk_ForceIP);
    EXPECT_FALSE(S.C.chk_ForceIP);
    EXPECT_TRUE(dlg.txt_ForcedIP->isEnabled());
}

TEST_F(Dialog_Fixture, BannedSearchesAreAddedRemovedAndClearedThroughTheButtons)
{
    Click_Tab(4);
    auto* add = dlg.cmd_Spam[1];
    auto* remove = dlg.cmd_Spam[0];
    auto* clear = dlg.cmd_Spam[2];
    R().input_answers = {"free music download", "free music is the same ban", "", "warez"};
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton); // no answer left: cancelled
    ASSERT_EQ(R().inputs.size(), 5);
    EXPECT_EQ(R().inputs[0].title, "Enter Banned Message");
    EXPECT_EQ(R().inputs[0].text,
              "Enter the message to ban.\r\nThis will also stop you from forwarding searches for this message.");
    ASSERT_EQ(dlg.lst_Banned_Msg->count(), 2);
    EXPECT_EQ(dlg.lst_Banned_Msg->item(0)->text(), "free music download");
    EXPECT_EQ(dlg.lst_Banned_Msg->item(1)->text(), "warez");
    EXPECT_EQ(S.searches().Banned_Searches.size(), 2);

    // Remove with nothing selected does nothing; with a row selected, removes it.
    dlg.lst_Banned_Msg->clearSelection();
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(dlg.lst_Banned_Msg->count(), 2);
    const QRect row0 = dlg.lst_Banned_Msg->visualItemRect(dlg.lst_Banned_Msg->item(0));
    QTest::mouseClick(dlg.lst_Banned_Msg->viewport(), Qt::LeftButton, {}, row0.center());
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(dlg.lst_Banned_Msg->count(), 1);
    EXPECT_EQ(dlg.lst_Banned_Msg->item(0)->text(), "warez");
    EXPECT_FALSE(S.searches().Banned_Searches.contains(Searches::Ban_Key("free music download")));
    EXPECT_TRUE(S.searches().Banned_Searches.contains(Searches::Ban_Key("warez")));

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(dlg.lst_Banned_Msg->count(), 0);
    EXPECT_TRUE(S.searches().Banned_Searches.isEmpty());

    // A ban from elsewhere (the monitor's double-click) shows in the list.
    S.searches().Ban_Search("banned elsewhere");
    ASSERT_EQ(dlg.lst_Banned_Msg->count(), 1);
    EXPECT_EQ(dlg.lst_Banned_Msg->item(0)->text(), "banned elsewhere");
}

TEST_F(Dialog_Fixture, DownloadFolderInsideASharedFolderIsRefused)
{
    QString answer;
    QStringList titles;
    dlg.Choose_Folder = [&](const QString& title) {
        titles << title;
        return answer;
    };
    Click_Tab(1);
    answer = "/srv/share";
    QTest::mouseClick(dlg.cmd_Add_Share_Folder, Qt::LeftButton);
    answer = "/srv/music";
    QTest::mouseClick(dlg.cmd_Add_Share_Folder, Qt::LeftButton);
    EXPECT_EQ(dlg.txt_SearchPath->text(), "/srv/share;/srv/music");

    Click_Tab(0);
    answer = "/srv/music/incoming";
    QTest::mouseClick(dlg.cmd_Save_Path, Qt::LeftButton);
    ASSERT_EQ(R().boxes.size(), 1);
    EXPECT_EQ(R().boxes[0].title, "Download Path is also Upload Path");
    EXPECT_TRUE(dlg.Save_Path->text().isEmpty());

    answer = "/srv/downloads";
    QTest::mouseClick(dlg.cmd_Save_Path, Qt::LeftButton);
    EXPECT_EQ(dlg.Save_Path->text(), "/srv/downloads");
    EXPECT_EQ(S.C.Save_Path, "/srv/downloads");

    answer.clear(); // cancelled
    QTest::mouseClick(dlg.cmd_Save_Path, Qt::LeftButton);
    EXPECT_EQ(S.C.Save_Path, "/srv/downloads");
    EXPECT_EQ(R().boxes.size(), 1);
    EXPECT_EQ(titles, QStringList(5, "Select a folder:"));

    // The shared folders typed by hand are what the rule compares with.
    Click_Tab(1);
    Type(dlg.txt_SearchPath, "/srv/downloads");
    EXPECT_EQ(S.C.txt_SearchPath, "/srv/downloads");
}

TEST_F(Dialog_Fixture, ConnectionStringsAreAppliedPaddedAndRestored)
{
    Click_Tab(5);
    EXPECT_EQ(dlg.txt_Conn_Str->maxLength(), 20);
    EXPECT_EQ(dlg.txt_Conn_OK_Str->maxLength(), 11);
    Type(dlg.txt_Conn_Str, "HELLO");
    Type(dlg.txt_Conn_OK_Str, "HI");
    QTest::mouseClick(dlg.cmd_Apply_New_Connects, Qt::LeftButton);
    EXPECT_EQ(S.settings.connect_string, "HELLO" + QString(15, ' '));
    EXPECT_EQ(S.settings.connect_OK_string, "HI" + QString(9, ' '));
    EXPECT_EQ(dlg.lbl_Conn_Str->text(), S.settings.connect_string);

    // An empty box applies nothing.
    Type(dlg.txt_Conn_OK_Str, "");
    Type(dlg.txt_Conn_Str, "A NEW LONGER CONNECT STRING");
    EXPECT_EQ(dlg.txt_Conn_Str->text(), "A NEW LONGER CONNECT");
    QTest::mouseClick(dlg.cmd_Apply_New_Connects, Qt::LeftButton);
    EXPECT_EQ(S.settings.connect_string, "HELLO" + QString(15, ' '));

    QTest::mouseClick(dlg.cmd_Restore_Connects, Qt::LeftButton);
    EXPECT_EQ(S.settings.connect_string, "GNUTELLA CONNECT/0.4");
    EXPECT_EQ(S.settings.connect_OK_string, "GNUTELLA OK");
    EXPECT_EQ(dlg.txt_Conn_Str->text(), "GNUTELLA CONNECT/0.4");
    EXPECT_EQ(dlg.lbl_Conn_OK_Str->text(), "GNUTELLA OK");
}

TEST_F(Dialog_Fixture, ConnectionSpeedListAndOtherBox)
{
    Click_Tab(2);
    QStringList entries;
    for (int i = 0; i < dlg.cmb_ConSpeed->count(); ++i)
        entries << dlg.cmb_ConSpeed->itemText(i);
    EXPECT_EQ(entries, QStringList({"56k", "ISDN", "Cable/DSL", "T1", "T3", "Other"}));

    auto choose = [&](int index) {
        dlg.cmb_ConSpeed->setFocus();
        dlg.cmb_ConSpeed->setCurrentIndex(index);
        Q_EMIT dlg.cmb_ConSpeed->activated(index); // what a choice in the open list sends
    };
    choose(3);
    EXPECT_EQ(S.settings.conspeed, 1000);
    EXPECT_FALSE(dlg.txt_ConSpeed->isVisible());
    choose(5);
    EXPECT_TRUE(dlg.txt_ConSpeed->isVisible());
    EXPECT_EQ(dlg.txt_ConSpeed->text(), "1000");
    Type(dlg.txt_ConSpeed, "768");
    EXPECT_EQ(S.settings.conspeed, 768);
    choose(0);
    EXPECT_EQ(S.settings.conspeed, 28);
    EXPECT_FALSE(dlg.txt_ConSpeed->isVisible());
}

TEST_F(Dialog_Fixture, CheckBoxesSetTheirSettingsAndScanAllLocksTheExtensions)
{
    Click_Tab(1);
    Click_Check(dlg.chk_Scan_All);
    EXPECT_EQ(S.settings.scan_all, 1);
    EXPECT_FALSE(dlg.txt_Ext->isEnabled());
    Click_Check(dlg.chk_Scan_All);
    EXPECT_EQ(S.settings.scan_all, 0);
    EXPECT_TRUE(dlg.txt_Ext->isEnabled());
    Click_Check(dlg.chk_Path);
    EXPECT_EQ(S.settings.scan_path, 1);
    Click_Check(dlg.chk_Enable_Server);
    EXPECT_TRUE(S.C.chk_Enable_Server);
    dlg.txt_Ext->setFocus();
    QTest::keyClicks(dlg.txt_Ext, ";ogg");
    EXPECT_TRUE(S.C.txt_Ext.endsWith(";ogg"));

    Click_Tab(4);
    S.searches().Set_chk_Ignore(Searches::Ignored_Kind::Vbs, true);
    S.searches().Set_chk_Ignore(Searches::Ignored_Kind::Htm, true);
    S.searches().Set_chk_Ignore(Searches::Ignored_Kind::Fp, true);
    dlg.Refresh();
    Click_Check(dlg.chk_Ignore_HTM);
    EXPECT_EQ(S.settings.ignore_htm, 0);
    EXPECT_EQ(S.settings.ignore_vbs, 1);
    EXPECT_EQ(S.settings.ignore_fp, 1);
}

TEST_F(Dialog_Fixture, ShowsWhatTheEngineWritesIntoTheControls)
{
    S.C.txt_MaxTTL = "9";
    S.C.lbl_Spam_Block = "42";
    S.C.lbl_Port = "Current port: 6355";
    S.C.cmb_ConSpeed = 2;
    S.Changed();
    EXPECT_EQ(dlg.txt_MaxTTL->text(), "9");
    EXPECT_EQ(dlg.lbl_Spam_Block->text(), "42");
    EXPECT_EQ(dlg.lbl_Port->text(), "Current port: 6355");
    EXPECT_EQ(dlg.cmb_ConSpeed->currentText(), "Cable/DSL");
}

// Skin images in a folder of their own: two pictures, a file that only looks
// like one, a file of another kind and a sub-folder.
struct Skin_Folder {
    QTemporaryDir dir;
    Skin_Folder()
    {
        QImage red(448, 216, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(dir.filePath("red.jpg"), "JPG");
        red.save(dir.filePath("Upper.BMP"), "BMP");
        QFile broken(dir.filePath("broken.jpg"));
        broken.open(QIODevice::WriteOnly);
        broken.write("not a picture");
        broken.close();
        QFile notes(dir.filePath("notes.txt"));
        notes.open(QIODevice::WriteOnly);
        notes.close();
        QDir(dir.path()).mkdir("Blue Steel");
    }
};

QStringList Items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

TEST_F(Dialog_Fixture, SkinsPageListsPicturesAndRefusesABrokenOne)
{
    Skin_Folder skins;
    QStringList titles;
    dlg.Choose_Folder = [&](const QString& title) {
        titles << title;
        return skins.dir.path();
    };
    QStringList loaded;
    dlg.Load_Skin_File = [&](const QString& path) {
        loaded << path;
        return !QImage(path).isNull();
    };
    Click_Tab(3);
    QTest::mouseClick(dlg.cmd_Change_Skin, Qt::LeftButton);
    EXPECT_EQ(titles, QStringList{"Select your skins folder:"});
    EXPECT_EQ(S.settings.skin_folder, skins.dir.path());
    EXPECT_EQ(Items(dlg.file_Skin), QStringList({"broken.jpg", "red.jpg", "Upper.BMP"}));
    EXPECT_EQ(Items(dlg.lst_Skins), QStringList{"Blue Steel"});

    auto click = [&](const QString& name) {
        const auto found = dlg.file_Skin->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(dlg.file_Skin->viewport(), Qt::LeftButton, {},
                          dlg.file_Skin->visualItemRect(found[0]).center());
    };
    click("broken.jpg");
    ASSERT_EQ(R().boxes.size(), 1);
    EXPECT_EQ(R().boxes[0].text, "This skin is not valid");
    EXPECT_TRUE(S.settings.skin.isEmpty());

    click("red.jpg");
    EXPECT_EQ(S.settings.skin, QDir(skins.dir.path()).filePath("red.jpg"));
    EXPECT_EQ(loaded.last(), S.settings.skin);
    EXPECT_EQ(R().boxes.size(), 1);

    // Rescan reads the folder again.
    QImage(8, 8, QImage::Format_RGB32).save(skins.dir.filePath("added.bmp"), "BMP");
    QTest::mouseClick(dlg.cmd_Rescan_Skins, Qt::LeftButton);
    EXPECT_TRUE(Items(dlg.file_Skin).contains("added.bmp"));
}

TEST(Options_Port, EnterInThePortBoxListensOnTheNewPortAndKeepsTheDialogOpen)
{
    Test_Servent ts;
    ts.Start();
    frmOptions dlg(*ts.s);
    dlg.show();
    dlg.Show_Tab(2);
    EXPECT_EQ(dlg.txt_Port->text(), QString::number(ts.port));
    const int next = test::Free_Port();
    dlg.txt_Port->setFocus();
    dlg.txt_Port->selectAll();
    QTest::keyClicks(dlg.txt_Port, QString::number(next));
    QTest::keyClick(dlg.txt_Port, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(ts.s->Own_Port(), next);
    EXPECT_EQ(dlg.lbl_Port->text(), "Current port: " + QString::number(next));

    // The Update button does the same; 0 turns listening off.
    dlg.txt_Port->selectAll();
    QTest::keyClicks(dlg.txt_Port, "0");
    QTest::mouseClick(dlg.cmd_Update, Qt::LeftButton);
    EXPECT_EQ(dlg.lbl_Port->text(), "Listening Disabled");
}

} // namespace
} // namespace qv
