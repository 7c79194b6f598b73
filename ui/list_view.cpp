#include "ui/list_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

namespace qv {

List_View::List_View(ListTable& table, bool sortable, QWidget* parent)
    : QTreeView(parent), model_(table), sortable_(sortable)
{
    setModel(&model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    header()->setHighlightSections(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!sizing_)
            Table().Set_Column_Width(column, width);
    });
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (!sortable_)
            return;
        Table().Header_Click(column);
        Show_Sort_State();
    });
    connect(&model_, &Table_Model::Rows_Reordered, this, [this] {
        Sync_Selection_From_Table();
        Show_Sort_State();
    });
    connect(&model_, &Table_Model::Row_Updated, this, [this](int row0) { Sync_Row_From_Table(row0); });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { Apply_Column_Widths(); });
    Apply_Column_Widths();
    // A list made after rows were selected (a view built when first shown) shows them selected.
    if (table.First_Selected() != 0 || table.Focused() != 0)
        Sync_Selection_From_Table();
}

void List_View::Apply_Column_Widths()
{
    QScopedValueRollback guard(sizing_, true);
    const auto& columns = Table().Columns();
    for (int c = 0; c < columns.size() && c < header()->count(); ++c)
        header()->resizeSection(c, int(columns[c].width + 0.5));
}

void List_View::Show_Sort_State()
{
    if (!sortable_)
        return;
    const int state = Table().Sort_Key() * 4 + (Table().Descending() ? 2 : 0) + (Table().Sorted() ? 1 : 0);
    if (state == shown_sort_)
        return;
    shown_sort_ = state;
    header()->setSortIndicatorShown(Table().Sorted());
    header()->setSortIndicator(Table().Sort_Key(), Table().Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void List_View::Sync_Selection_From_Table()
{
    QScopedValueRollback guard(syncing_, true);
    ListTable& t = Table();
    QItemSelection selection;
    const int n = t.Count();
    const int last_column = std::max(model_.columnCount() - 1, 0);
    for (int p = 1; p <= n;) {
        if (!t.Selected(p)) {
            ++p;
            continue;
        }
        int q = p;
        while (q + 1 <= n && t.Selected(q + 1))
            ++q;
        selection.select(model_.index(p - 1, 0), model_.index(q - 1, last_column));
        p = q + 1;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const int focused = t.Focused();
    selectionModel()->setCurrentIndex(focused ? model_.index(focused - 1, 0) : QModelIndex(),
                                      QItemSelectionModel::NoUpdate);
}

void List_View::Sync_Row_From_Table(int row0)
{
    if (syncing_)
        return;
    const bool in_table = Table().Selected(row0 + 1);
    if (in_table == selectionModel()->isRowSelected(row0, {}))
        return;
    QScopedValueRollback guard(syncing_, true);
    selectionModel()->select(model_.index(row0, 0),
                             (in_table ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

void List_View::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    if (syncing_ || model_.Changing())
        return;
    QScopedValueRollback guard(syncing_, true);
    ListTable& t = Table();
    for (const QItemSelectionRange& r : deselected)
        for (int row = r.top(); row <= r.bottom(); ++row)
            t.Set_Selected(row + 1, false);
    for (const QItemSelectionRange& r : selected)
        for (int row = r.top(); row <= r.bottom(); ++row)
            t.Set_Selected(row + 1, true);
}

void List_View::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (!syncing_ && !model_.Changing())
        Table().Set_Focused(current.isValid() ? current.row() + 1 : 0);
}

void List_View::mouseReleaseEvent(QMouseEvent* e)
{
    QTreeView::mouseReleaseEvent(e);
    if (e->button() == Qt::RightButton)
        Q_EMIT Right_Released(e->globalPosition().toPoint());
}

void List_View::keyPressEvent(QKeyEvent* e)
{
    if (Key_Handler && Key_Handler(*e))
        return;
    QTreeView::keyPressEvent(e);
}

} // namespace qv
