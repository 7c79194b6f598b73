// Progress a user can see: the bar behind a transfer's status text, the
// readable sizes in the size columns' tooltips, and a rescan counting its
// files in the status bar while it holds the window.
#include "main_window_fixture.h"
#include "ui/progress_delegate.h"

#include <QDir>
#include <QLabel>

namespace qv {
namespace {

using test::Main_Window_Fixture;
using Transfer_Progress = Main_Window_Fixture;

TEST(Progress_Delegate_Percent, TheLeadingPercentageOfAStatus)
{
    const struct {
        const char* status;
        std::optional<double> percent;
    } cases[] = {
        {"14.47% 136.4k/s Rem: 38 s", 14.47},
        {"100.00% 0.0k/s Rem: 0 s", 100.0},
        {"0.00% 0.0k/s Rem: ", 0.0},
        {"250.00% 1.0k/s Rem: 0 s", 100.0}, // a file that grew past its announced size
        {"Complete", std::nullopt},
        {"Error(12) Buffer full", std::nullopt},
        {"Error-Aborted(100)", std::nullopt},
        {"Connecting", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Progress_Delegate::Percent_Of(QString::fromLatin1(c.status)), c.percent) << c.status;
}

TEST(Table_Model_Byte_Tip, EveryNumberAlsoReadsInBinaryUnits)
{
    const struct {
        const char* text;
        const char* tip;
    } cases[] = {
        {"1048576", "1048576\n1.0 MiB"}, {"512 of 3221225472", "512 of 3221225472\n512 bytes of 3.0 GiB"},
        {"  1536", "  1536\n1.5 KiB"},   {"        3,145,728", "        3,145,728\n3.0 MiB"},
        {"unknown", "unknown"},          {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Table_Model::Byte_Tip(QString::fromLatin1(c.text)), QString::fromLatin1(c.tip)) << c.text;
}

TEST_F(Transfer_Progress, StatusCellsDrawABarAsFarAsTheirPercentageWithTheTextKept)
{
    w->Butt_pic_Click(2);
    ListTable& t = S().downloads().lv_Download;
    t.Add_End("k1", "far.bin");
    t.Set_Sub(1, 2, "80.00%");
    t.Add_End("k2", "near.bin");
    t.Set_Sub(2, 2, "20.00%");
    t.Add_End("k3", "done.bin");
    t.Set_Sub(3, 2, "Complete");
    QCoreApplication::processEvents();
    EXPECT_EQ(w->lv_Download->model()->index(0, 2).data().toString(), "80.00%");

    const QImage shot = w->lv_Download->viewport()->grab().toImage();
    const QColor base = w->lv_Download->palette().color(QPalette::Base);
    auto at = [&](int row0, double fraction) {
        const QRect cell = w->lv_Download->visualRect(w->lv_Download->model()->index(row0, 2));
        return shot.pixelColor(cell.left() + int(cell.width() * fraction), cell.center().y());
    };
    EXPECT_NE(at(0, 0.6), base) << "80% fills past the middle";
    EXPECT_EQ(at(0, 0.9), base);
    EXPECT_EQ(at(1, 0.6), base) << "20% stops short of it";
    EXPECT_EQ(at(2, 0.6), base) << "a status without a percentage has no bar";
    Save_Shot(w.get(), "downloads-progress");
}

TEST_F(Transfer_Progress, SizeColumnsTellTheSizeReadablyInTheirTooltips)
{
    S().downloads().lv_Download.Add_End("k", "film.mkv");
    S().downloads().lv_Download.Set_Sub(1, 1, "1048576 of 2147483648");
    S().uploads().lv_Upload.Add_End("u", "song.mp3");
    S().uploads().lv_Upload.Set_Sub(1, 3, "3145728");
    EXPECT_EQ(w->lv_Download->model()->index(0, 1).data(Qt::ToolTipRole).toString(),
              "1048576 of 2147483648\n1.0 MiB of 2.0 GiB");
    EXPECT_EQ(w->lv_Download->model()->index(0, 1).data().toString(), "1048576 of 2147483648");
    EXPECT_EQ(w->lv_Upload->model()->index(0, 3).data(Qt::ToolTipRole).toString(), "3145728\n3.0 MiB");
    EXPECT_EQ(w->lv_Upload->model()->index(0, 0).data(Qt::ToolTipRole).toString(), "song.mp3");
}

// Records what the first status cell showed each time it was painted.
struct Paint_Recorder : QObject {
    QStringList shown;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            shown << static_cast<QLabel*>(o)->text();
        return false;
    }
};

TEST_F(Transfer_Progress, ARescanCountsItsFilesInTheStatusBarAndGivesTheCellBack)
{
    const QString shared = ts->Path("many");
    QDir().mkpath(shared);
    for (int n = 0; n < 600; ++n)
        test::Write_All(shared + QStringLiteral("/file%1.mp3").arg(n), "x");
    S().options().cmd_Add_Share_Folder_Chosen(shared);
    const QString statistics = w->lbl_Stats[0]->text();

    Paint_Recorder painted;
    w->lbl_Stats[0]->installEventFilter(&painted);
    S().options().cmd_Rescan_Click();
    w->lbl_Stats[0]->removeEventFilter(&painted);

    EXPECT_TRUE(painted.shown.contains("Files scanned: 256")) << painted.shown.join(" | ").toStdString();
    EXPECT_TRUE(painted.shown.contains("Files scanned: 512"));
    EXPECT_EQ(w->lbl_Stats[0]->text(), statistics);
}

} // namespace
} // namespace qv
