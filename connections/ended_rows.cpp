// The rows of ended connections, kept for a while so their text can be read.
#include "connections/ended_rows.h"

#include "core/list_table.h"
#include "engine/servent.h"

#include <QStringList>

namespace qv {

void Ended_Rows::Keep_Ended_Row(const QString& key)
{
    rows_.insert(key, S.Tick());
}

bool Ended_Rows::Remove_Ended_Row(const QString& key)
{
    if (!rows_.remove(key))
        return false;
    // A row that names a slot again belongs to a connection that took the key since.
    const int p = rows_view_.Find(key);
    if (p != 0 && rows_view_.Sub(p, 3).isEmpty())
        rows_view_.Remove_At(p);
    return true;
}

void Ended_Rows::Remove_Ended_Rows()
{
    const qint64 now = S.Tick();
    QStringList due;
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        if (now - it.value() >= Ended_Row_Ms)
            due.push_back(it.key());
    for (const QString& key : due)
        Remove_Ended_Row(key);
}

} // namespace qv
