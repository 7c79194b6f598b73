#pragma once
// A list table: the rows of one of the window's list controls, and the only
// copy of them. Rows are addressed by position from 1 (the top row) or by their
// unique key, found in O(1). While sorting is on the rows stay in the order of
// the sort column compared as text.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace qv {

class ListTable : public QObject {
    Q_OBJECT
public:
    struct Column {
        QString header;
        double width = 100;
        bool right = false;
    };

    explicit ListTable(QString name = {}, QObject* parent = nullptr);
    ~ListTable() override;

    const QString& Name() const { return name_; }

    // Columns: header, width, alignment.
    void Set_Columns(const QList<Column>& columns);
    const QList<Column>& Columns() const { return columns_; }
    int Column_Count() const { return int(columns_.size()); }
    void Set_Column_Width(int column, double width);

    // Rows.
    int Count() const { return int(rows_.size()); }
    // Adds a row at a position (1 = top; 0 or beyond the end = bottom); under
    // sorting the row goes to its sorted place. Answers false, leaving the
    // table unchanged, when the key (non-empty) is already present.
    bool Add(int position, const QString& key, const QString& text);
    bool Add_End(const QString& key, const QString& text) { return Add(0, key, text); }
    bool Add_Top(const QString& key, const QString& text) { return Add(1, key, text); }
    // Position of the row with that key, 0 when none.
    int Find(const QString& key) const;
    bool Contains(const QString& key) const { return Find(key) != 0; }

    QString Key(int position) const;
    QString Text(int position) const;
    QString Sub(int position, int n) const;
    void Set_Text(int position, const QString& text);
    void Set_Sub(int position, int n, const QString& value);
    // By key; false when no row has the key.
    bool Set_Sub(const QString& key, int n, const QString& value);
    QString Sub(const QString& key, int n) const;
    // A number kept with a row for the engine (a file's size), never shown, so
    // that a rule does not read it back from the text the row shows. 0 until set.
    double Value(int position) const;
    bool Set_Value(const QString& key, double value); // false when no row has the key

    bool Remove(const QString& key);
    void Remove_At(int position);
    void Clear();
    // Moves a row from one position to another (both 1-based); ignored under sorting.
    void Move(int from, int to);

    // Selection and focus.
    bool Selected(int position) const;
    void Set_Selected(int position, bool on);
    void Select_Only(int position);
    void Clear_Selection();
    int Focused() const; // 0 when no row has the focus
    void Set_Focused(int position);
    QStringList Get_Listview_Selected_Keys() const;
    int First_Selected() const; // 0 when none

    // Sorting. Column 0 is the text, n is sub-item n.
    bool Sorted() const { return sorted_; }
    void Set_Sorted(bool on);
    int Sort_Key() const { return sort_key_; }
    bool Descending() const { return descending_; }
    void Set_Sort(int column, bool descending);
    // A click on a column header: the same column flips the order, another
    // column becomes the sort column with the order kept.
    void Header_Click(int column);

Q_SIGNALS:
    void Rows_Inserted(int first0, int last0); // 0-based, inclusive
    void Rows_Removed(int first0, int last0);
    void Row_Changed(int row0);
    void Layout_Changed(); // rows moved or reordered
    void Reset();
    void Columns_Changed();

private:
    struct Row {
        QString key, text;
        QStringList sub;
        bool selected = false;
        double value = 0;
        int index = 0; // 0-based position
    };
    QString Cell(const Row& r, int column) const;
    bool Less(const Row& a, const Row& b) const;
    int Sorted_Place(const Row& r) const; // 0-based insertion place
    void Renumber(int from0);
    void Resort_Row(int index0);
    void Sort_All();
    Row* At(int position) const;

    QString name_;
    QList<Column> columns_;
    std::vector<std::unique_ptr<Row>> rows_;
    QHash<QString, Row*> by_key_;
    Row* focused_ = nullptr;
    bool sorted_ = false;
    int sort_key_ = 0;
    bool descending_ = false;
};

// The row a one-row action works on: the focused row when it is selected,
// else the first selected row; 0 when nothing is selected.
int Selected_Row(const ListTable& t);

} // namespace qv
