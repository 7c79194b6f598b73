#include "core/list_table.h"

#include <algorithm>

namespace qv {

ListTable::ListTable(QString name, QObject* parent) : QObject(parent), name_(std::move(name))
{
}

ListTable::~ListTable() = default;

void ListTable::Set_Columns(const QList<Column>& columns)
{
    columns_ = columns;
    Q_EMIT Columns_Changed();
}

void ListTable::Set_Column_Width(int column, double width)
{
    if (column < 0 || column >= columns_.size())
        return;
    columns_[column].width = width;
}

ListTable::Row* ListTable::At(int position) const
{
    if (position < 1 || position > int(rows_.size()))
        return nullptr;
    return rows_[size_t(position - 1)].get();
}

QString ListTable::Cell(const Row& r, int column) const
{
    if (column <= 0)
        return r.text;
    return column - 1 < r.sub.size() ? r.sub[column - 1] : QString();
}

bool ListTable::Less(const Row& a, const Row& b) const
{
    const int c = Cell(a, sort_key_).compare(Cell(b, sort_key_), Qt::CaseInsensitive);
    return descending_ ? c > 0 : c < 0;
}

int ListTable::Sorted_Place(const Row& r) const
{
    // After every row that does not sort behind r: equal rows keep arrival order.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), &r,
                               [this](const Row* x, const std::unique_ptr<Row>& y) { return Less(*x, *y); });
    return int(it - rows_.begin());
}

void ListTable::Renumber(int from0)
{
    for (size_t i = size_t(std::max(from0, 0)); i < rows_.size(); ++i)
        rows_[i]->index = int(i);
}

bool ListTable::Add(int position, const QString& key, const QString& text)
{
    if (!key.isEmpty() && by_key_.contains(key))
        return false;
    auto row = std::make_unique<Row>();
    row->key = key;
    row->text = text;
    int place;
    if (sorted_)
        place = Sorted_Place(*row);
    else if (position < 1 || position > int(rows_.size()))
        place = int(rows_.size());
    else
        place = position - 1;
    Row* raw = row.get();
    rows_.insert(rows_.begin() + place, std::move(row));
    Renumber(place);
    if (!key.isEmpty())
        by_key_.insert(key, raw);
    Q_EMIT Rows_Inserted(place, place);
    return true;
}

double ListTable::Value(int position) const
{
    const Row* r = At(position);
    return r ? r->value : 0;
}

bool ListTable::Set_Value(const QString& key, double value)
{
    const auto it = by_key_.constFind(key);
    if (it == by_key_.constEnd())
        return false;
    (*it)->value = value;
    return true;
}

int ListTable::Find(const QString& key) const
{
    const auto it = by_key_.constFind(key);
    return it == by_key_.constEnd() ? 0 : (*it)->index + 1;
}

QString ListTable::Key(int position) const
{
    const Row* r = At(position);
    return r ? r->key : QString();
}

QString ListTable::Text(int position) const
{
    const Row* r = At(position);
    return r ? r->text : QString();
}

QString ListTable::Sub(int position, int n) const
{
    const Row* r = At(position);
    if (!r || n < 1 || n > r->sub.size())
        return {};
    return r->sub[n - 1];
}

void ListTable::Resort_Row(int index0)
{
    if (!sorted_)
        return;
    auto owned = std::move(rows_[size_t(index0)]);
    rows_.erase(rows_.begin() + index0);
    const int place = Sorted_Place(*owned);
    rows_.insert(rows_.begin() + place, std::move(owned));
    if (place != index0) {
        Renumber(std::min(place, index0));
        Q_EMIT Layout_Changed();
    }
}

void ListTable::Set_Text(int position, const QString& text)
{
    Row* r = At(position);
    if (!r || r->text == text)
        return;
    r->text = text;
    Q_EMIT Row_Changed(r->index);
    if (sorted_ && sort_key_ == 0)
        Resort_Row(r->index);
}

void ListTable::Set_Sub(int position, int n, const QString& value)
{
    Row* r = At(position);
    if (!r || n < 1)
        return;
    if (r->sub.size() < n)
        r->sub.resize(n);
    if (r->sub[n - 1] == value)
        return;
    r->sub[n - 1] = value;
    Q_EMIT Row_Changed(r->index);
    if (sorted_ && sort_key_ == n)
        Resort_Row(r->index);
}

bool ListTable::Set_Sub(const QString& key, int n, const QString& value)
{
    const int p = Find(key);
    if (p == 0)
        return false;
    Set_Sub(p, n, value);
    return true;
}

QString ListTable::Sub(const QString& key, int n) const
{
    const int p = Find(key);
    return p ? Sub(p, n) : QString();
}

bool ListTable::Remove(const QString& key)
{
    const int p = Find(key);
    if (p == 0)
        return false;
    Remove_At(p);
    return true;
}

void ListTable::Remove_At(int position)
{
    Row* r = At(position);
    if (!r)
        return;
    const int i = position - 1;
    if (!r->key.isEmpty())
        by_key_.remove(r->key);
    if (focused_ == r)
        focused_ = nullptr;
    rows_.erase(rows_.begin() + i);
    Renumber(i);
    Q_EMIT Rows_Removed(i, i);
}

void ListTable::Clear()
{
    if (rows_.empty())
        return;
    rows_.clear();
    by_key_.clear();
    focused_ = nullptr;
    Q_EMIT Reset();
}

void ListTable::Move(int from, int to)
{
    if (sorted_ || !At(from) || !At(to) || from == to)
        return;
    auto owned = std::move(rows_[size_t(from - 1)]);
    rows_.erase(rows_.begin() + (from - 1));
    rows_.insert(rows_.begin() + (to - 1), std::move(owned));
    Renumber(std::min(from, to) - 1);
    Q_EMIT Layout_Changed();
}

bool ListTable::Selected(int position) const
{
    const Row* r = At(position);
    return r && r->selected;
}

void ListTable::Set_Selected(int position, bool on)
{
    Row* r = At(position);
    if (!r || r->selected == on)
        return;
    r->selected = on;
    Q_EMIT Row_Changed(r->index);
}

void ListTable::Select_Only(int position)
{
    Clear_Selection();
    Set_Selected(position, true);
    Set_Focused(position);
}

void ListTable::Clear_Selection()
{
    for (auto& r : rows_) {
        if (r->selected) {
            r->selected = false;
            Q_EMIT Row_Changed(r->index);
        }
    }
}

int ListTable::Focused() const
{
    return focused_ ? focused_->index + 1 : 0;
}

void ListTable::Set_Focused(int position)
{
    focused_ = At(position);
}

QStringList ListTable::Get_Listview_Selected_Keys() const
{
    QStringList keys;
    for (const auto& r : rows_)
        if (r->selected)
            keys.push_back(r->key);
    return keys;
}

int ListTable::First_Selected() const
{
    for (const auto& r : rows_)
        if (r->selected)
            return r->index + 1;
    return 0;
}

void ListTable::Sort_All()
{
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) { return Less(*a, *b); });
    Renumber(0);
    Q_EMIT Layout_Changed();
}

void ListTable::Set_Sorted(bool on)
{
    if (sorted_ == on)
        return;
    sorted_ = on;
    if (on)
        Sort_All();
}

void ListTable::Set_Sort(int column, bool descending)
{
    sort_key_ = std::max(column, 0);
    descending_ = descending;
    if (sorted_)
        Sort_All();
}

void ListTable::Header_Click(int column)
{
    if (column == sort_key_)
        Set_Sort(column, !descending_);
    else
        Set_Sort(column, descending_);
}

int Selected_Row(const ListTable& t)
{
    const int f = t.Focused();
    return f != 0 && t.Selected(f) ? f : t.First_Selected();
}

} // namespace qv
