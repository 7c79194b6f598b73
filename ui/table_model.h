#pragma once
// The item model of one list table: the window's views read the table's rows
// through it, in the table's own order (the table sorts itself), and it
// passes the table's changes on to them.
#include "core/list_table.h"

#include <QAbstractTableModel>

namespace qv {

class Table_Model : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit Table_Model(ListTable& table, QObject* parent = nullptr);

    ListTable& Table() { return table_; }
    // True while a change of the table is being announced: selection changes
    // the views see meanwhile come from the change, not from the user.
    bool Changing() const { return changing_; }
    // Columns that hold byte counts: their tooltips add a readable form
    // ("1048576" also reads "1.0 MiB"), the cell's text staying as it is.
    void Set_Byte_Columns(const QList<int>& columns) { byte_columns_ = columns; }
    // The cell text with each number in it written in KiB, MiB or GiB
    // after it on a line of its own; the text alone when it holds no number.
    static QString Byte_Tip(const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // The table's rows were reordered or replaced: the view takes the
    // selection and the focused row again from the table.
    void Rows_Reordered();
    // A row changed; the view compares its selected flag with its own.
    void Row_Updated(int row0);

private:
    ListTable& table_;
    int columns_ = 0;
    QList<int> byte_columns_;
    bool changing_ = false;
};

} // namespace qv
