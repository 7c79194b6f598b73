// List tables (keyed rows, selection, sorting, moving) and the small text and
// number helpers every subsystem builds its texts from.
#include "core/list_table.h"
#include "core/text_numbers.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

QStringList Texts(const ListTable& t)
{
    QStringList out;
    for (int r = 1; r <= t.Count(); ++r)
        out.push_back(t.Text(r));
    return out;
}

// A table of rows "a".."e" keyed by their text, unsorted.
void Fill(ListTable& t, const QStringList& texts)
{
    for (const QString& s : texts)
        t.Add_End(s, s);
}

// Every key finds the row that holds it.
void Expect_Keys_Consistent(const ListTable& t)
{
    for (int r = 1; r <= t.Count(); ++r)
        if (!t.Key(r).isEmpty()) {
            EXPECT_EQ(t.Find(t.Key(r)), r) << t.Key(r).toStdString();
        }
}

} // namespace

TEST(ListTable, AddingAPresentKeyFailsAndLaterSubItemsLandOnTheFirstRow)
{
    ListTable t;
    ASSERT_TRUE(t.Add_End("h1", "127.0.0.1:1"));
    t.Set_Sub("h1", 1, "10");
    ASSERT_TRUE(t.Add_End("h2", "127.0.0.1:2"));
    EXPECT_FALSE(t.Add_Top("h1", "other text"));
    t.Set_Sub("h1", 2, "20");
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.Text(1), "127.0.0.1:1");
    EXPECT_EQ(t.Sub(1, 1), "10");
    EXPECT_EQ(t.Sub(1, 2), "20");
    EXPECT_EQ(t.Sub(1, 9), "");
    EXPECT_FALSE(t.Set_Sub("missing", 1, "x"));
    // Rows without a key may repeat.
    EXPECT_TRUE(t.Add_End({}, "same"));
    EXPECT_TRUE(t.Add_End({}, "same"));
    EXPECT_EQ(t.Count(), 4);
}

TEST(ListTable, PositionsAndKeysStayRightThroughAddsAndRemoves)
{
    struct Step {
        char op; // t: add top, e: add end, m: add at position 2, r: remove by key, p: remove position 1
        const char* key;
        const char* want;
    };
    const Step steps[] = {
        {'e', "a", "a"},     {'e', "b", "a,b"}, {'t', "c", "c,a,b"}, {'m', "d", "c,d,a,b"},
        {'r', "a", "c,d,b"}, {'p', "", "d,b"},  {'r', "x", "d,b"},   {'e', "a", "d,b,a"},
    };
    ListTable t;
    for (const Step& s : steps) {
        switch (s.op) {
        case 't': t.Add_Top(s.key, s.key); break;
        case 'e': t.Add_End(s.key, s.key); break;
        case 'm': t.Add(2, s.key, s.key); break;
        case 'r': t.Remove(s.key); break;
        case 'p': t.Remove_At(1); break;
        }
        EXPECT_EQ(Texts(t).join(','), s.want) << s.op << s.key;
        Expect_Keys_Consistent(t);
    }
    EXPECT_EQ(t.Find("c"), 0);
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.Find("d"), 0);
    EXPECT_TRUE(t.Add_End("d", "d")); // a cleared key can be added again
}

TEST(ListTable, SelectedKeysAreInRowOrderAndEmptyWithoutASelection)
{
    ListTable t;
    Fill(t, {"a", "b", "c", "d"});
    EXPECT_TRUE(t.Get_Listview_Selected_Keys().isEmpty());
    EXPECT_EQ(t.First_Selected(), 0);
    t.Set_Selected(4, true);
    t.Set_Selected(2, true);
    EXPECT_EQ(t.Get_Listview_Selected_Keys(), QStringList({"b", "d"}));
    EXPECT_EQ(t.First_Selected(), 2);
    t.Remove("b");
    EXPECT_EQ(t.Get_Listview_Selected_Keys(), QStringList({"d"}));
    t.Select_Only(1);
    EXPECT_EQ(t.Get_Listview_Selected_Keys(), QStringList({"a"}));
    EXPECT_EQ(t.Focused(), 1);
    t.Clear_Selection();
    EXPECT_TRUE(t.Get_Listview_Selected_Keys().isEmpty());
}

TEST(ListTable, FocusFollowsItsRowAndEndsWithIt)
{
    ListTable t;
    Fill(t, {"a", "b", "c"});
    t.Set_Focused(2);
    t.Add_Top("z", "z");
    EXPECT_EQ(t.Focused(), 3);
    EXPECT_EQ(t.Text(t.Focused()), "b");
    t.Move(3, 1);
    EXPECT_EQ(t.Focused(), 1);
    t.Remove("b");
    EXPECT_EQ(t.Focused(), 0);
    t.Set_Focused(9);
    EXPECT_EQ(t.Focused(), 0);
}

TEST(ListTable, SortedTableKeepsOrderAsRowsAreAddedAndChanged)
{
    ListTable t;
    Fill(t, {"m", "c", "x"});
    t.Set_Sorted(true);
    EXPECT_EQ(Texts(t).join(','), "c,m,x");
    t.Add_Top("a", "a"); // a sorted table places the row itself
    t.Add_End("n", "n");
    t.Add_End("B", "B"); // compared without regard to case
    EXPECT_EQ(Texts(t).join(','), "a,B,c,m,n,x");
    t.Set_Text(t.Find("a"), "z");
    EXPECT_EQ(Texts(t).join(','), "B,c,m,n,x,z");
    Expect_Keys_Consistent(t);

    // Sorting on a sub-item: numbers padded on the left sort as numbers.
    t.Set_Sort(1, false);
    // (The row keyed "a" reads "z" since its text changed.)
    const std::pair<const char*, double> files[] = {{"B", 5}, {"c", 120}, {"m", 40}, {"n", 5}, {"x", 9}, {"a", 1000}};
    for (const auto& [key, n] : files)
        EXPECT_TRUE(t.Set_Sub(key, 1, Pad_Left(Dec(n), 5)));
    EXPECT_EQ(Texts(t).join(','), "B,n,x,m,c,z");
    t.Set_Sub("a", 1, Pad_Left("1", 5));
    EXPECT_EQ(Texts(t).join(','), "z,B,n,x,m,c");
    t.Move(1, 3); // ignored while sorted
    EXPECT_EQ(Texts(t).join(','), "z,B,n,x,m,c");
    Expect_Keys_Consistent(t);
}

TEST(ListTable, HeaderClickFlipsTheOrderOrChangesTheColumn)
{
    ListTable t;
    for (const auto& [text, sub] : {std::pair{"b", "2"}, {"a", "3"}, {"c", "1"}}) {
        t.Add_End(text, text);
        t.Set_Sub(text, 1, sub);
    }
    // While sorting is off only the sort state changes; it shows once sorting is on.
    t.Header_Click(0);
    EXPECT_TRUE(t.Descending());
    EXPECT_EQ(Texts(t).join(','), "b,a,c");
    t.Set_Sorted(true);
    EXPECT_EQ(Texts(t).join(','), "c,b,a");
    t.Header_Click(1); // another column: the order stays descending
    EXPECT_EQ(t.Sort_Key(), 1);
    EXPECT_TRUE(t.Descending());
    EXPECT_EQ(Texts(t).join(','), "a,b,c");
    t.Header_Click(1); // the same column: the order flips
    EXPECT_FALSE(t.Descending());
    EXPECT_EQ(Texts(t).join(','), "c,b,a");
    Expect_Keys_Consistent(t);
}

TEST(ListTable, MoveShiftsTheRowsBetween)
{
    struct Case {
        int from, to;
        const char* want;
    };
    const Case cases[] = {{1, 3, "b,c,a,d"}, {4, 1, "d,a,b,c"}, {2, 2, "a,b,c,d"},
                          {0, 2, "a,b,c,d"}, {2, 5, "a,b,c,d"}, {3, 2, "a,c,b,d"}};
    for (const Case& c : cases) {
        ListTable t;
        Fill(t, {"a", "b", "c", "d"});
        t.Move(c.from, c.to);
        EXPECT_EQ(Texts(t).join(','), c.want) << c.from << "->" << c.to;
        Expect_Keys_Consistent(t);
    }
}

TEST(ListTable, ViewsHearOfEveryChange)
{
    ListTable t;
    QList<int> inserted, removed, changed;
    int layout = 0;
    QObject::connect(&t, &ListTable::Rows_Inserted, [&](int first, int) { inserted.push_back(first); });
    QObject::connect(&t, &ListTable::Rows_Removed, [&](int first, int) { removed.push_back(first); });
    QObject::connect(&t, &ListTable::Row_Changed, [&](int row) { changed.push_back(row); });
    QObject::connect(&t, &ListTable::Layout_Changed, [&] { ++layout; });
    Fill(t, {"a", "b"});
    t.Set_Sub("b", 1, "x");
    t.Set_Sub("b", 1, "x"); // no change, no signal
    t.Remove("a");
    t.Set_Sorted(true);
    EXPECT_EQ(inserted, QList<int>({0, 1}));
    EXPECT_EQ(changed, QList<int>({1}));
    EXPECT_EQ(removed, QList<int>({0}));
    EXPECT_GE(layout, 1);
}

// ---- Text and number helpers ----

TEST(Helpers, ValReadsTheLeadingNumber)
{
    const std::pair<const char*, double> cases[] = {
        {"42", 42}, {"  42abc", 42}, {"-7", -7}, {"+3", 3},    {"2.5", 2.5},  {".5", 0.5},
        {"5.", 5},  {"abc", 0},      {"", 0},    {"-", 0},     {"1e3", 1000}, {"2E-1", 0.2},
        {"2e", 2},  {"1.5.6", 1.5},  {"\t9", 9}, {"1d2", 100}, {"1e400", 0},
    };
    for (const auto& [text, want] : cases)
        EXPECT_DOUBLE_EQ(Val(text), want) << text;
}

TEST(ListTable, ValueStaysWithItsRowThroughSortingAndMoving)
{
    ListTable t;
    Fill(t, {"c", "a", "b"});
    EXPECT_TRUE(t.Set_Value("a", 1000000));
    EXPECT_TRUE(t.Set_Value("c", 12.5));
    EXPECT_FALSE(t.Set_Value("missing", 1));
    t.Set_Sorted(true);
    ASSERT_EQ(Texts(t).join(','), "a,b,c");
    EXPECT_EQ(t.Value(1), 1000000);
    EXPECT_EQ(t.Value(2), 0); // never set
    EXPECT_EQ(t.Value(3), 12.5);
    t.Set_Sorted(false);
    t.Move(3, 1);
    EXPECT_EQ(t.Value(1), 12.5);
    EXPECT_EQ(t.Value(0), 0); // no such row
    EXPECT_EQ(t.Value(4), 0);
    t.Remove("c");
    t.Add_Top("c", "c"); // a new row with an old key starts without a value
    EXPECT_EQ(t.Value(1), 0);
}

TEST(Helpers, BoxNumberTakesNumbersOnly)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"4", 4}, {" 7 ", 7}, {"2.5", 2}, {"3.5", 4}, {"-1", -1}, {"1e12", 2147483647},
    };
    for (const auto& [text, want] : cases) {
        int32_t v = 99;
        EXPECT_TRUE(Box_Number(text, v)) << text;
        EXPECT_EQ(v, want) << text;
    }
    for (const char* text : {"", " ", "abc", "12abc", "inf"}) {
        int32_t v = 99;
        EXPECT_FALSE(Box_Number(text, v)) << text;
        EXPECT_EQ(v, 99) << text; // left as it was
    }
}

TEST(Helpers, IsNumericWantsTheWholeTextToBeANumber)
{
    const std::pair<const char*, bool> cases[] = {
        {"42", true},     {" 42 ", true}, {"-1.5", true}, {"1e3", true},  {"", false},     {" ", false},
        {"12abc", false}, {"abc", false}, {"nan", false}, {"inf", false}, {"0x10", false},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(Is_Numeric(text), want) << text;
        if (want) { // a numeric text has the value Val reads
            EXPECT_DOUBLE_EQ(Val(text), QString(text).trimmed().toDouble()) << text;
        }
    }
}

TEST(Helpers, RoundingAndFixedWidthTexts)
{
    EXPECT_EQ(Round_Half_Even(2.5), 2);
    EXPECT_EQ(Round_Half_Even(3.5), 4);
    EXPECT_EQ(Round_Half_Even(-2.5), -2);
    EXPECT_EQ(To_Int32(1e12), 2147483647);
    EXPECT_EQ(To_Int32(-1e12), -2147483647 - 1);
    EXPECT_EQ(Dec(1048576), "1048576");
    EXPECT_EQ(Dec(4294967296.0), "4294967296");
    EXPECT_EQ(Pad_Left("12", 5), "   12");
    EXPECT_EQ(Pad_Left("123456", 5), "123456");
    EXPECT_EQ(Fit_Fixed("GNUTELLA", 11), "GNUTELLA   ");
    EXPECT_EQ(Fit_Fixed("0123456789ABC", 11), "0123456789A");
    EXPECT_EQ(To_Wire(QStringLiteral("a\u00e9\u4e00")), QByteArray("a\xe9?"));
    EXPECT_EQ(From_Wire(QByteArray("\xe9")), QStringLiteral("\u00e9"));
    EXPECT_FALSE(Group_Digits(1e30).isEmpty()); // beyond 64 bits: no overflow
}
