// Ending the program while it works: the question asked while transfers
// run, closing to the tray, and the tray menu's view and download entries,
// with a real download running between two servents.
#include "main_window_fixture.h"
#include "settings/mod_ini.h"
#include "transfers/format.h"
#include "ui/frm_options.h"
#include "ui/tray_icon.h"
#include "ui/window_chrome.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>

namespace qv {
namespace {

using test::Main_Window_Fixture;
using test::Test_Servent;
using test::Wait_Until;

TEST(Quit_Question, NamesWhatRunsAndWhatHappensToIt)
{
    const struct {
        int downloads, uploads;
        const char* text;
    } cases[] = {
        {0, 0, ""},
        {1, 0,
         "1 download is still running.\n\nQuit Quorvane now? The downloads go on from where they stopped at the "
         "next start."},
        {0, 2, "2 uploads are still running.\n\nQuit Quorvane now? The uploads are cut off."},
        {3, 1,
         "3 downloads and 1 upload are still running.\n\nQuit Quorvane now? The downloads go on from where they "
         "stopped at the next start. The uploads are cut off."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frm_Main::Quit_Question(c.downloads, c.uploads), QString::fromLatin1(c.text))
            << c.downloads << " " << c.uploads;
}

// The window's servent downloads a file from A, which sends it slowly.
struct Running_Download : Main_Window_Fixture {
    QTemporaryDir share, downloads;
    std::unique_ptr<Test_Servent> A;
    QStringList asked;
    bool answer = false;

    QMap<QString, QString> Extra_Settings() override { return {{"downloadpath", downloads.path()}}; }
    void SetUp() override
    {
        test::Write_All(share.filePath("long.mp3"), QByteArray(3000000, 'q'));
        A = std::make_unique<Test_Servent>(QMap<QString, QString>{{"databasepath", share.path()}});
        A->Start();
        A->s->uploads().Set_sld_Throttle(500);
        Main_Window_Fixture::SetUp();
        w->Confirm_Quit = [this](const QString& question) {
            asked << question;
            return answer;
        };
        Tray()->Tray_Available = [] { return true; };
        S().connections().Add_Connections_Text(A->Address());
        ASSERT_TRUE(
            Wait_Until([&] { return S().connections().lv_Connections.Sub(1, 2) == QLatin1String("Connected"); }));
        S().downloads().Queue_Download("long.mp3", 3000000,
                                       A->Address() + QStringLiteral(":1:") + A->s->settings.clientid128 +
                                           QStringLiteral(":0"));
        ASSERT_TRUE(Wait_Until([&] { return Status().contains(u'%'); }, 10000)) << Status().toStdString();
    }
    void TearDown() override
    {
        answer = true;
        Main_Window_Fixture::TearDown();
        A.reset();
    }
    Tray_Icon* Tray() { return Parts_Of(*w)->Tray; }
    QString Status() { return S().downloads().lv_Download.Sub(QStringLiteral("long.mp3"), Col_Status); }
};

TEST_F(Running_Download, ClosingAsksFirstAndCancelKeepsEverythingRunning)
{
    Click(w->Butt_Title[2]);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("1 download is still running.")) << asked[0].toStdString();
    EXPECT_FALSE(S().Shutting_Down);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(S().downloads().Downloads_Running, 1);

    // The tray's Exit asks the same; a yes ends the program.
    answer = true;
    Tray()->Exit();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(S().Shutting_Down);
}

TEST_F(Running_Download, TheTrayMenuPausesEveryTransferAndSaysSo)
{
    Tray()->mnuPauseTransfers->trigger();
    EXPECT_TRUE(Status().startsWith("Paused at ")) << Status().toStdString();
    EXPECT_EQ(S().downloads().Downloads_Running, 0);
    EXPECT_EQ(Tray()->mnuPauseTransfers->text(), "Resume &All Transfers");
    EXPECT_TRUE(Tray()->Icon()->toolTip().endsWith("\nAll transfers paused"))
        << Tray()->Icon()->toolTip().toStdString();

    // Nothing runs, so closing asks nothing; the entry resumes.
    Tray()->mnuPauseTransfers->trigger();
    EXPECT_EQ(Tray()->mnuPauseTransfers->text(), "&Pause All Transfers");
    EXPECT_FALSE(Tray()->Icon()->toolTip().contains("paused"));
    ASSERT_TRUE(Wait_Until([&] { return Status().contains(u'%'); }, 10000)) << Status().toStdString();
    EXPECT_EQ(S().downloads().Downloads_Running, 1);
}

struct Close_To_Tray : Main_Window_Fixture {
    Tray_Icon* Tray() { return Parts_Of(*w)->Tray; }
    QString Saved(const char* key) { return Read_Ini_Value("Quorvane", key, S().files().Ini_Path(), {}); }
};

TEST_F(Close_To_Tray, TheOptionBoxSendsCloseToTheTrayUntilExit)
{
    Tray()->Tray_Available = [] { return true; };
    frmOptions* options = Parts_Of(*w)->Options;
    Click(w->Butt_pic[6]);
    options->Show_Tab(6);
    QCheckBox* box = options->chk_Close_To_Tray;
    ASSERT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_EQ(S().settings.close_to_tray, 1);
    Save_Shot(options, "options-misc");
    options->hide();

    Click(w->Butt_Title[2]);
    ASSERT_TRUE(Wait_Until([&] { return w->isHidden(); }, 2000));
    EXPECT_FALSE(S().Shutting_Down) << "the program goes on in the tray";

    // A view entry of the tray menu brings it back on that view.
    Tray()->mnuView[3]->trigger();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Current_View, 3);

    Tray()->mnuExit->trigger();
    EXPECT_TRUE(S().Shutting_Down);
    EXPECT_EQ(Saved("close_to_tray"), "1");
}

TEST_F(Close_To_Tray, WithoutANotificationAreaClosingEndsTheProgram)
{
    Tray()->Tray_Available = [] { return false; };
    S().options().Set_Close_To_Tray(true);
    Click(w->Butt_Title[2]);
    EXPECT_TRUE(S().Shutting_Down);
}

} // namespace
} // namespace qv
