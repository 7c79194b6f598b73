// What a user does with downloads in the window: hears of a finished one from
// the tray, opens it or its folder, tries again and removes rows, by the
// list's menu and keys, with a real file moving between two servents.
#include "main_window_fixture.h"
#include "transfers/format.h"
#include "ui/tray_icon.h"
#include "ui/window_chrome.h"

#include <QAction>
#include <QDir>
#include <QMenu>

namespace qv {
namespace {

using test::Test_Servent;
using test::Wait_Until;

// The window's servent downloads; A shares one file and keeps a peer connection to it.
struct Download_Actions : test::Main_Window_Fixture {
    QTemporaryDir share, downloads;
    std::unique_ptr<Test_Servent> A;
    QList<std::pair<QString, QString>> notes; // title, text of each notification

    QMap<QString, QString> Extra_Settings() override { return {{"downloadpath", downloads.path()}}; }
    void SetUp() override
    {
        test::Write_All(share.filePath("clip.mp3"), QByteArray(200000, 'q'));
        A = std::make_unique<Test_Servent>(QMap<QString, QString>{{"databasepath", share.path()}});
        A->Start();
        Main_Window_Fixture::SetUp();
        Tray_Icon* tray = Parts_Of(*w)->Tray;
        tray->Tray_Available = [] { return true; };
        tray->Show_Message = [this](const QString& title, const QString& text) { notes.push_back({title, text}); };
        tray->Add_Tray_Icon();

        S().connections().Add_Connections_Text(A->Address());
        ASSERT_TRUE(Wait_Until([&] { return A->s->connections().Incoming_Count == 1; }));
        ASSERT_TRUE(
            Wait_Until([&] { return S().connections().lv_Connections.Sub(1, 2) == QLatin1String("Connected"); }));
        Click(w->Butt_pic[2]);
    }
    void TearDown() override
    {
        Main_Window_Fixture::TearDown();
        A.reset();
    }
    void Queue()
    {
        S().downloads().Queue_Download("clip.mp3", 200000,
                                       A->Address() + QStringLiteral(":1:") + A->s->settings.clientid128 +
                                           QStringLiteral(":0"));
    }
    QString Status() { return S().downloads().lv_Download.Sub(QStringLiteral("clip.mp3"), Col_Status); }
    QString Local() { return QDir(downloads.path()).filePath("clip.mp3"); }
    QAction* Menu_Entry(int n)
    {
        Click_Row(w->lv_Download, 0);
        Click_Row(w->lv_Download, 0, Qt::RightButton);
        EXPECT_TRUE(Wait_Until([&] { return w->mnuDownloadPop->isVisible(); }, 2000));
        QAction* a = w->mnuDownloadPop->actions().value(n);
        w->mnuDownloadPop->hide();
        return a;
    }
};

TEST_F(Download_Actions, AFinishedDownloadIsNotifiedAndOpensFromTheMenuAndKeys)
{
    Queue();
    ASSERT_TRUE(Wait_Until([&] { return Status() == QLatin1String("Complete"); }, 20000)) << Status().toStdString();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].first, "Download complete");
    EXPECT_EQ(notes[0].second, "clip.mp3\nin " + downloads.path());

    QStringList texts;
    Click_Row(w->lv_Download, 0, Qt::RightButton);
    ASSERT_TRUE(Wait_Until([&] { return w->mnuDownloadPop->isVisible(); }, 2000));
    for (QAction* a : w->mnuDownloadPop->actions())
        texts << a->text();
    w->mnuDownloadPop->hide();
    EXPECT_EQ(texts, QStringList({"&Open\tEnter", "Open containing &folder", "&Retry", "Re&move\tDel"}));
    Save_Shot(w.get(), "downloads-complete");

    Menu_Entry(0)->trigger();
    Menu_Entry(1)->trigger();
    QTest::keyClick(w->lv_Download, Qt::Key_Return);
    EXPECT_EQ(rec.opened, QStringList({Local(), downloads.path(), Local()}));

    QTest::keyClick(w->lv_Download, Qt::Key_Delete);
    EXPECT_EQ(S().downloads().lv_Download.Count(), 0);
    EXPECT_EQ(test::Read_All(Local()).size(), 200000) << "removing a row leaves its file";
}

TEST_F(Download_Actions, AnAbortedDownloadIsRetriedAndARunningOneRemoved)
{
    A->s->uploads().Set_sld_Throttle(500); // slow enough to act while it runs
    Queue();
    ASSERT_TRUE(Wait_Until([&] { return Status().contains(u'%'); }, 10000)) << Status().toStdString();
    Click_Row(w->lv_Download, 0);
    Click(w->Butt_Downloads[0]); // Abort Selected
    ASSERT_TRUE(Status().startsWith("Error-Aborted(")) << Status().toStdString();

    Menu_Entry(2)->trigger(); // Retry
    ASSERT_TRUE(Wait_Until([&] { return Status().contains(u'%'); }, 10000)) << Status().toStdString();
    EXPECT_EQ(S().downloads().Downloads_Running, 1);

    QTest::keyClick(w->lv_Download, Qt::Key_Delete);
    EXPECT_EQ(S().downloads().lv_Download.Count(), 0);
    EXPECT_EQ(S().downloads().Downloads_Running, 0);
    EXPECT_TRUE(Wait_Until([&] { return A->s->uploads().Uploads_Running == 0; }))
        << "the uploader sees the download stop";
    EXPECT_TRUE(notes.isEmpty()) << "an aborted download is not announced";
}

TEST_F(Download_Actions, TheTrayTooltipFollowsConnectionsAndSpeeds)
{
    S().tmr_Update_Timer();
    const QString tip = Parts_Of(*w)->Tray->Icon()->toolTip();
    EXPECT_TRUE(tip.startsWith("Quorvane\nCONNECTIONS: 1 Out, 0 In, 0 Uploads, 0 Downloads\nIn: "))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains("k/s  Out: ")) << tip.toStdString();
}

TEST_F(Download_Actions, NoNotificationWithoutANotificationArea)
{
    Parts_Of(*w)->Tray->Tray_Available = [] { return false; };
    Queue();
    ASSERT_TRUE(Wait_Until([&] { return Status() == QLatin1String("Complete"); }, 20000));
    EXPECT_TRUE(notes.isEmpty());
}

} // namespace
} // namespace qv
