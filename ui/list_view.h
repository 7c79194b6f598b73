#pragma once
// A report-style list showing one list table: the table's columns with their
// widths and alignments, its rows in its own order, and the selection and the
// focused row mirrored into the table, where the engine's actions read them.
#include "ui/table_model.h"

#include <QTreeView>
#include <functional>

namespace qv {

class List_View : public QTreeView {
    Q_OBJECT
public:
    // sortable: a header click changes the table's sort column or order.
    List_View(ListTable& table, bool sortable, QWidget* parent);

    ListTable& Table() { return model_.Table(); }
    Table_Model& Model() { return model_; }
    // Takes the columns' widths from the table (after the engine set them).
    void Apply_Column_Widths();
    // Takes the selected rows and the focused row from the table.
    void Sync_Selection_From_Table();
    // The sort indicator follows the table's sort state.
    void Show_Sort_State();

    // Sees the list's key presses first; answers whether it took the key.
    std::function<bool(const QKeyEvent& key)> Key_Handler;

Q_SIGNALS:
    // A right-button release over the list's rows area.
    void Right_Released(const QPoint& global_pos);

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Sync_Row_From_Table(int row0);
    Table_Model model_;
    bool sortable_;
    bool syncing_ = false; // the view is being set from the table
    bool sizing_ = false;  // widths are being set from the table
    int shown_sort_ = -1;  // the sort state on show: column, order and on/off packed
};

} // namespace qv
