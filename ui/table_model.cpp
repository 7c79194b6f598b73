#include "ui/table_model.h"

#include <QLocale>
#include <QRegularExpression>
#include <QScopedValueRollback>

namespace qv {

Table_Model::Table_Model(ListTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(table.Column_Count())
{
    // The table tells of a change once it is made; the model announces it to
    // the views in one go.
    connect(&table_, &ListTable::Rows_Inserted, this, [this](int first, int last) {
        QScopedValueRollback guard(changing_, true);
        beginInsertRows({}, first, last);
        endInsertRows();
    });
    connect(&table_, &ListTable::Rows_Removed, this, [this](int first, int last) {
        QScopedValueRollback guard(changing_, true);
        beginRemoveRows({}, first, last);
        endRemoveRows();
    });
    connect(&table_, &ListTable::Row_Changed, this, [this](int row) {
        if (columns_ > 0)
            Q_EMIT dataChanged(index(row, 0), index(row, columns_ - 1));
        Q_EMIT Row_Updated(row);
    });
    connect(&table_, &ListTable::Layout_Changed, this, [this] {
        QScopedValueRollback guard(changing_, true);
        Q_EMIT layoutAboutToBeChanged();
        Q_EMIT layoutChanged();
        Q_EMIT Rows_Reordered();
    });
    connect(&table_, &ListTable::Reset, this, [this] {
        QScopedValueRollback guard(changing_, true);
        beginResetModel();
        endResetModel();
        Q_EMIT Rows_Reordered();
    });
    connect(&table_, &ListTable::Columns_Changed, this, [this] {
        QScopedValueRollback guard(changing_, true);
        beginResetModel();
        columns_ = table_.Column_Count();
        endResetModel();
        Q_EMIT Rows_Reordered();
    });
}

int Table_Model::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table_.Count();
}

int Table_Model::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant Table_Model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= table_.Count() || index.column() >= columns_)
        return {};
    const int position = index.row() + 1;
    switch (role) {
    case Qt::DisplayRole: return index.column() == 0 ? table_.Text(position) : table_.Sub(position, index.column());
    case Qt::ToolTipRole: {
        const QString text = index.column() == 0 ? table_.Text(position) : table_.Sub(position, index.column());
        return byte_columns_.contains(index.column()) ? Byte_Tip(text) : text;
    }
    case Qt::TextAlignmentRole:
        // The first column is always left-aligned, as in every report list.
        if (index.column() > 0 && table_.Columns()[index.column()].right)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QString Table_Model::Byte_Tip(const QString& text)
{
    // The search lists write sizes with thousands separators ("3,145,728").
    static const QRegularExpression number(QStringLiteral("\\d+(?:,\\d{3})*"));
    QString readable;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& m : number.globalMatch(text)) {
        readable += text.mid(from, m.capturedStart() - from);
        readable +=
            QLocale::c().formattedDataSize(m.captured().remove(u',').toLongLong(), 1, QLocale::DataSizeIecFormat);
        from = m.capturedEnd();
    }
    if (from == 0)
        return text;
    return text + u'\n' + (readable + text.mid(from)).trimmed();
}

QVariant Table_Model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_)
        return {};
    const auto& c = table_.Columns()[section];
    if (role == Qt::DisplayRole)
        return c.header;
    if (role == Qt::TextAlignmentRole)
        return int((c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

} // namespace qv
