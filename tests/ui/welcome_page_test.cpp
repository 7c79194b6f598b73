// The first start's welcome page: the folders it shows, the choices a user
// makes on it, and what the engine keeps of them.
#include "main_window_fixture.h"
#include "ui/welcome_page.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace qv {
namespace {

using test::Main_Window_Fixture;

struct Welcome : Main_Window_Fixture {
    std::unique_ptr<Welcome_Page> page;
    QString answer; // what the folder chooser answers; empty: cancelled
    void SetUp() override
    {
        Main_Window_Fixture::SetUp();
        page = std::make_unique<Welcome_Page>(S(), w.get());
        page->Choose_Folder = [this](const QString&) { return answer; };
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override
    {
        page.reset();
        Main_Window_Fixture::TearDown();
    }
};

TEST_F(Welcome, SharingAFolderScansItAndShowsIt)
{
    EXPECT_TRUE(page->lbl_Shared->text().contains("nothing yet"));
    const QString shared = ts->Path("music");
    QDir().mkpath(shared);
    test::Write_All(shared + "/song.mp3", "la la la");

    Click(page->cmd_Share); // cancelled: nothing changes
    EXPECT_TRUE(S().C.txt_SearchPath.isEmpty());

    answer = shared;
    Click(page->cmd_Share);
    EXPECT_EQ(S().C.txt_SearchPath, shared);
    EXPECT_EQ(S().Library.Count(), 1) << "the folder is scanned at once";
    EXPECT_TRUE(page->lbl_Shared->text().contains(shared.toHtmlEscaped()));
    Save_Shot(page.get(), "welcome-page");
}

TEST_F(Welcome, TheDownloadFolderIsChosenUnderTheOptionsRule)
{
    const QString shared = ts->Path("share");
    S().options().cmd_Add_Share_Folder_Chosen(shared);
    const QString before = S().C.Save_Path;

    Click(page->cmd_Downloads); // cancelled
    EXPECT_EQ(S().C.Save_Path, before);

    answer = shared; // a shared folder cannot take the downloads
    Click(page->cmd_Downloads);
    EXPECT_EQ(S().C.Save_Path, before);
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_EQ(rec.boxes[0].title, "Download Path is also Upload Path");

    answer = ts->Path("incoming");
    Click(page->cmd_Downloads);
    EXPECT_EQ(S().C.Save_Path, answer);
    EXPECT_TRUE(page->lbl_Downloads->text().contains(answer.toHtmlEscaped()));
}

TEST_F(Welcome, AFolderHoldingTheDownloadOrSettingsFolderIsNotShared)
{
    QTemporaryDir away;
    QDir().mkpath(away.filePath("incoming/dl"));
    test::Write_All(away.filePath("incoming/dl/movie.avi.part"), "half");
    S().options().cmd_Save_Path_Chosen(away.filePath("incoming/dl"));
    QDir().mkpath(ts->Path("music"));
    const std::pair<QString, QString> cases[] = {
        {away.filePath("incoming"), "Download Path is also Upload Path"},
        {away.filePath("incoming/./dl/.."), "Download Path is also Upload Path"},
        {ts->Path("music/.."), "Settings Folder in Upload Path"},
    };
    for (const auto& [folder, title] : cases) {
        SCOPED_TRACE(folder.toStdString());
        rec.boxes.clear();
        answer = folder;
        Click(page->cmd_Share);
        ASSERT_EQ(rec.boxes.size(), 1);
        EXPECT_EQ(rec.boxes[0].title, title);
        EXPECT_TRUE(S().C.txt_SearchPath.isEmpty());
        EXPECT_EQ(S().Library.Count(), 0);
    }
}

TEST_F(Welcome, ItSaysHowToConnectWithTheListeningPortAndStartCloses)
{
    const QString text = page->lbl_Connect->text();
    EXPECT_TRUE(text.contains(QStringLiteral("<b>%1</b>").arg(S().C.txt_Port))) << text.toStdString();
    EXPECT_TRUE(text.contains("Your Connection"));
    EXPECT_TRUE(text.contains("host cache"));
    // The new-connection box keeps its own built-in text.
    EXPECT_EQ(w->txt_New_Connection->text(), S().C.txt_New_Connection);

    QTest::keyClick(page.get(), Qt::Key_Return); // Start is the default button
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->result(), QDialog::Accepted);
}

TEST(Welcome_Texts, AnEmptyDownloadFolderSaysDownloadsCannotStart)
{
    EXPECT_TRUE(Welcome_Page::Downloads_Text("").contains("no folder is set"));
    EXPECT_TRUE(Welcome_Page::Shared_Text(";").contains("nothing yet"));
    EXPECT_TRUE(Welcome_Page::Shared_Text("/a;/b<c").contains("<b>/b&lt;c</b>"));
}

} // namespace
} // namespace qv
