#pragma once
// A connection that ended with a refusal or a reason keeps its row in the
// connection view, without a slot, for Ended_Row_Ms so the text can be read;
// the housekeeping tick then removes it, and a new dial of the same host
// replaces it at once. Part of the connections (connections/ended_rows.cpp).
#include <QHash>
#include <QString>

namespace qv {

class ListTable;
class Servent;

class Ended_Rows {
public:
    Ended_Rows(Servent& s, ListTable& view) : S(s), rows_view_(view) {}
    Ended_Rows(const Ended_Rows&) = delete;
    Ended_Rows& operator=(const Ended_Rows&) = delete;

    static constexpr qint64 Ended_Row_Ms = 30000;
    void Keep_Ended_Row(const QString& key); // from now
    bool Has_Ended_Row(const QString& key) const { return rows_.contains(key); }
    void Remove_Ended_Rows();                  // those past their time
    bool Remove_Ended_Row(const QString& key); // false when the row is no ended one

private:
    Servent& S;
    ListTable& rows_view_;        // the connection view's rows
    QHash<QString, qint64> rows_; // key of the row -> tick it ended
};

} // namespace qv
