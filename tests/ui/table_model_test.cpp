// The list view over a list table: rows, columns and alignment come from the
// table; the user's selection, focus, header clicks and column drags go back
// into it; the engine's changes of the table show in the view.
#include "ui/list_view.h"

#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

namespace qv {
namespace {

struct List_Fixture : ::testing::Test {
    ListTable table{QStringLiteral("lv_Test")};
    std::unique_ptr<List_View> view;

    void SetUp() override
    {
        table.Set_Columns({{QStringLiteral("File"), 120, false},
                           {QStringLiteral("Size"), 60, true},
                           {QStringLiteral("Info"), 90, false}});
        for (const char* name : {"a", "b", "c", "d"})
            Add_Row(name);
        view = std::make_unique<List_View>(table, true, nullptr);
        view->resize(300, 200);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void Add_Row(const char* name)
    {
        const QString key = QString::fromLatin1(name);
        table.Add_End(key, key + QStringLiteral(".mp3"));
        table.Set_Sub(key, 1, QStringLiteral("  ") + QString::number(int(name[0])));
        table.Set_Sub(key, 2, QStringLiteral("info ") + key);
    }
    QPoint Row_Point(int row0) { return view->visualRect(view->model()->index(row0, 0)).center(); }
    void Click_Row(int row0, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, Row_Point(row0));
    }
    QList<int> View_Selected_Rows()
    {
        QList<int> rows;
        for (const QModelIndex& i : view->selectionModel()->selectedRows())
            rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_F(List_Fixture, ShowsTheTableRowsColumnsAndAlignment)
{
    QAbstractItemModel* m = view->model();
    ASSERT_EQ(m->rowCount(), 4);
    ASSERT_EQ(m->columnCount(), 3);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Size");
    EXPECT_EQ(m->data(m->index(2, 0)).toString(), "c.mp3");
    EXPECT_EQ(m->data(m->index(2, 2)).toString(), "info c");
    EXPECT_EQ(m->data(m->index(2, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(m->data(m->index(2, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(view->header()->sectionSize(0), 120);
    EXPECT_EQ(view->header()->sectionSize(1), 60);

    // The engine's changes: a new row on top, a changed cell, a removed row, a clear.
    table.Add_Top(QStringLiteral("z"), QStringLiteral("z.txt"));
    EXPECT_EQ(m->rowCount(), 5);
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), "z.txt");
    table.Set_Sub(QStringLiteral("b"), 2, QStringLiteral("changed"));
    EXPECT_EQ(m->data(m->index(2, 2)).toString(), "changed");
    table.Remove(QStringLiteral("a"));
    EXPECT_EQ(m->data(m->index(1, 0)).toString(), "b.mp3");
    table.Clear();
    EXPECT_EQ(m->rowCount(), 0);
}

TEST_F(List_Fixture, SelectionAndFocusGoIntoTheTableAndBack)
{
    Click_Row(1);
    EXPECT_EQ(table.Get_Listview_Selected_Keys(), QStringList({"b"}));
    EXPECT_EQ(table.Focused(), 2);
    Click_Row(3, Qt::ControlModifier);
    EXPECT_EQ(table.Get_Listview_Selected_Keys(), QStringList({"b", "d"}));
    EXPECT_EQ(table.Focused(), 4);
    Click_Row(0);
    EXPECT_EQ(table.Get_Listview_Selected_Keys(), QStringList({"a"}));

    // The engine selects and clears rows itself (a moved queue row stays selected).
    table.Set_Selected(3, true);
    EXPECT_EQ(View_Selected_Rows(), QList<int>({0, 2}));
    table.Clear_Selection();
    EXPECT_TRUE(View_Selected_Rows().isEmpty());
}

TEST_F(List_Fixture, RemovingARowKeepsTheSelectionOnTheSameRows)
{
    // The view hears of a removal after the table made it; the selection the
    // view drops for the removed row must not clear the row that moved up.
    Click_Row(1);
    Click_Row(2, Qt::ControlModifier);
    table.Remove(QStringLiteral("b"));
    EXPECT_EQ(table.Get_Listview_Selected_Keys(), QStringList({"c"}));
    EXPECT_EQ(View_Selected_Rows(), QList<int>({1}));
    table.Remove(QStringLiteral("a"));
    EXPECT_EQ(table.Get_Listview_Selected_Keys(), QStringList({"c"}));
    EXPECT_EQ(View_Selected_Rows(), QList<int>({0}));
}

TEST_F(List_Fixture, SortingMovesRowsAndTheSelectionFollowsItsRow)
{
    Click_Row(1); // "b"
    table.Set_Sorted(true);
    view->header()->setSectionsClickable(true);
    // A click on the sort column flips the order.
    QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                      QPoint(view->header()->sectionPosition(0) + 10, view->header()->height() / 2));
    EXPECT_EQ(table.Sort_Key(), 0);
    EXPECT_TRUE(table.Descending());
    EXPECT_EQ(view->model()->data(view->model()->index(0, 0)).toString(), "d.mp3");
    EXPECT_EQ(table.Get_Listview_Selected_Keys(), QStringList({"b"}));
    EXPECT_EQ(View_Selected_Rows(), QList<int>({2}));
    EXPECT_EQ(table.Focused(), 3);
    EXPECT_TRUE(view->header()->isSortIndicatorShown());
    EXPECT_EQ(view->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Another column becomes the sort column, the order kept.
    QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                      QPoint(view->header()->sectionPosition(2) + 10, view->header()->height() / 2));
    EXPECT_EQ(table.Sort_Key(), 2);
    EXPECT_TRUE(table.Descending());
    EXPECT_EQ(view->header()->sortIndicatorSection(), 2);
}

TEST_F(List_Fixture, HeaderClicksOfAnUnsortableListChangeNothing)
{
    List_View plain(table, false, nullptr);
    plain.resize(300, 200);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    QTest::mouseClick(plain.header()->viewport(), Qt::LeftButton, {},
                      QPoint(plain.header()->sectionPosition(2) + 10, plain.header()->height() / 2));
    EXPECT_EQ(table.Sort_Key(), 0);
    EXPECT_FALSE(table.Descending());
}

TEST_F(List_Fixture, ColumnWidthsGoBackIntoTheTable)
{
    view->header()->resizeSection(1, 77);
    EXPECT_EQ(table.Columns()[1].width, 77);
    // New columns from the engine replace the view's widths, and are not
    // written back changed.
    table.Set_Columns({{QStringLiteral("Search"), 174, false}, {QStringLiteral("Searcher"), 219, false}});
    EXPECT_EQ(view->model()->columnCount(), 2);
    EXPECT_EQ(view->header()->sectionSize(0), 174);
    EXPECT_EQ(table.Columns()[0].width, 174);
    EXPECT_EQ(table.Columns()[1].width, 219);
}

} // namespace
} // namespace qv
