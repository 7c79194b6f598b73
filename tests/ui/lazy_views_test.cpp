// The program builds a view's controls when it is first shown. A view built
// late shows what reached the engine before: rows in their order, column
// widths from the settings file and from later changes, the sort state,
// the control values, a skin loaded meanwhile, and the window's height.
#include "main_window_fixture.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace qv {
namespace {

struct Lazy_Views : test::Main_Window_Fixture {
    QMap<QString, QString> Extra_Settings() override
    {
        // The Connections view is shown at start; the uploads' widths come from the file.
        return {{"SelectedWnd", "0"}, {"Upload_LV", "201;90;80;70;60"}};
    }
    frm_Main::View_Building Building() override { return frm_Main::View_Building::When_First_Shown; }

    QStringList Shown_Rows(List_View* v)
    {
        QStringList rows;
        for (int r = 0; r < v->model()->rowCount(); ++r)
            rows << v->model()->index(r, 0).data().toString() + u'|' + v->model()->index(r, 1).data().toString();
        return rows;
    }
    static QImage Image_Of(const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(Lazy_Views, OnlyTheShownViewIsBuiltAtStart)
{
    EXPECT_TRUE(w->View_Built(0));
    EXPECT_TRUE(w->lv_Connections->isVisible());
    for (int v = 1; v < 6; ++v)
        EXPECT_FALSE(w->View_Built(v)) << v;
    EXPECT_EQ(w->lv_Upload, nullptr);
    EXPECT_EQ(w->Tables(), (QList<List_View*>{w->lv_Connections, w->lv_Host_Catcher}));
}

TEST_F(Lazy_Views, RowsAndColumnWidthsFromBeforeTheFirstShowAppearInOrder)
{
    ListTable& t = S().uploads().lv_Upload;
    for (const char* name : {"c.mp3", "a.mp3", "b.mp3"}) {
        t.Add_End(QLatin1String(name), QLatin1String(name));
        t.Set_Sub(QLatin1String(name), 1, QStringLiteral("127.0.0.1"));
    }
    t.Remove(QStringLiteral("a.mp3"));
    t.Add_Top(QStringLiteral("d.mp3"), QStringLiteral("d.mp3"));
    t.Set_Column_Width(4, 77);
    t.Set_Selected(2, true);

    Click(w->Butt_pic[1]);
    ASSERT_TRUE(w->View_Built(1));
    ASSERT_TRUE(w->lv_Upload->isVisible());
    EXPECT_FALSE(w->lv_Connections->isVisible());
    EXPECT_EQ(Shown_Rows(w->lv_Upload), (QStringList{"d.mp3|", "c.mp3|127.0.0.1", "b.mp3|127.0.0.1"}));
    const QList<int> widths = {201, 90, 80, 70, 77};
    for (int c = 0; c < widths.size(); ++c)
        EXPECT_EQ(w->lv_Upload->header()->sectionSize(c), widths[c]) << "column " << c;
    EXPECT_TRUE(w->lv_Upload->selectionModel()->isRowSelected(1, {}));
    EXPECT_FALSE(w->lv_Upload->selectionModel()->isRowSelected(0, {}));
    // Rows that come after the show reach the list as they do in a view built at once.
    t.Add_End(QStringLiteral("e.mp3"), QStringLiteral("e.mp3"));
    EXPECT_EQ(Shown_Rows(w->lv_Upload).size(), 4);
    // Dragging a column still writes its width to the table.
    w->lv_Upload->header()->resizeSection(0, 150);
    EXPECT_EQ(t.Columns()[0].width, 150);
}

TEST_F(Lazy_Views, SortStateAndControlValuesAreReadWhenTheViewIsBuilt)
{
    ListTable& t = S().searches().lv_Search[1];
    for (const char* name : {"b.mp3", "c.mp3", "a.mp3"})
        t.Add_End(QLatin1String(name), QLatin1String(name));
    S().searches().Set_chk_Sort_Search(1, true);
    t.Header_Click(0); // the sort column again: descending
    S().searches().Set_txt_Search(1, QStringLiteral("songs"));
    S().uploads().Set_txt_MaxUL(QStringLiteral("7"));

    Click(w->Butt_pic[3]);
    Click(w->opt_Search[1]);
    List_View* list = w->lv_Search[1];
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_FALSE(w->lv_Search[0]->isVisible());
    EXPECT_EQ(Shown_Rows(list), (QStringList{"c.mp3|", "b.mp3|", "a.mp3|"}));
    EXPECT_TRUE(list->header()->isSortIndicatorShown());
    EXPECT_EQ(list->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(w->chk_Sort_Search[1]->isChecked());
    EXPECT_EQ(w->txt_Search[1]->text(), "songs");
    EXPECT_EQ(w->opt_Search[1]->toolTip(), "Search slot 2: songs");

    Click(w->Butt_pic[1]);
    EXPECT_EQ(w->txt_MaxUL->text(), "7");
}

TEST_F(Lazy_Views, ASkinLoadedBeforeTheFirstShowPaintsTheViewsButtons)
{
    QImage red(Skin_Layout::Width, Skin_Layout::Height, QImage::Format_RGB32);
    red.fill(QColor(150, 20, 20));
    const QString path = ts->Path(QStringLiteral("red.bmp"));
    ASSERT_TRUE(red.save(path));
    ASSERT_TRUE(w->Load_Skin_File(path));

    Click(w->Butt_pic[2]);
    ASSERT_TRUE(w->View_Built(2));
    EXPECT_EQ(Image_Of(w->Butt_Downloads[1]->Shown_Picture()),
              Image_Of(w->Skin_Pic.Picture(Skin_Layout::Resume_Selected, false)));
    EXPECT_EQ(w->Butt_Downloads[1]->Shown_Picture().toImage().pixelColor(5, 5), QColor(150, 20, 20));
    EXPECT_EQ(w->lv_Download->palette().color(QPalette::Base), w->Skin_Pic.Back_Colour());
}

TEST_F(Lazy_Views, AViewBuiltInATallerWindowTakesTheExtraRows)
{
    w->resize(700, frm_Main::Fixed_Height + 100);
    Click(w->Butt_pic[4]);
    ASSERT_TRUE(w->View_Built(4));
    // Built in: 10,96 and 521 by 357 in a window 542 wide.
    EXPECT_EQ(w->lv_Monitor->geometry(), QRect(10, 96, 700 - 10 - 10, 357 + 100));
    EXPECT_EQ(w->lbl_Stats[0]->y(), 461 + 100);

    // Two tables of one view share the rows; what stands under the first moves down.
    Click(w->Butt_pic[2]);
    EXPECT_EQ(w->lv_Download->height(), 181 + 50);
    EXPECT_EQ(w->lv_Download_Queue->geometry(), QRect(10, 316 + 50, 680, 99 + 50));
    EXPECT_EQ(w->Butt_Downloads[3]->y(), 422 + 100);
}

TEST_F(Lazy_Views, EveryViewLooksAsInAWindowThatBuiltItAtOnce)
{
    test::Test_Servent other(Extra_Settings());
    frm_Main at_once(*other.s, frm_Main::View_Building::All_At_Once);
    other.s->Set_Prompts(&rec);
    other.Start();
    at_once.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&at_once));
    ASSERT_EQ(at_once.size(), w->size());
    // Between the view buttons and the status line.
    const QRect view_area(0, 52, w->width(), frm_Main::Fixed_Height - 52 - 30);
    for (int v = 0; v < 6; ++v) {
        Click(w->Butt_pic[size_t(v)]);
        Click(at_once.Butt_pic[size_t(v)]);
        QApplication::processEvents();
        EXPECT_EQ(w->grab(view_area).toImage(), at_once.grab(view_area).toImage()) << "view " << v;
    }
    other.s->Form_Unload();
}

TEST_F(Lazy_Views, AKeyShowsAViewNotYetBuilt)
{
    QTest::keyClick(w.get(), Qt::Key_F7); // Statistics
    ASSERT_TRUE(w->View_Built(5));
    EXPECT_TRUE(w->lbl_Version->isVisible());
    EXPECT_EQ(w->lbl_Version->text(), S().C.lbl_Version);
    EXPECT_EQ(S().C.Current_View, 5);
}

} // namespace
} // namespace qv
