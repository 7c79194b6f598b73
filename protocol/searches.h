#pragma once
// The user's searches and the search monitor: the three search slots and
// their result lists, the pause between two searches, the monitor of the
// queries (or hits) passing through, and the searches and files the servent
// will not answer.
//
// Defined in protocol/searches.cpp and protocol/search_results.cpp.
#include "core/list_table.h"
#include "library/sha1_digest.h"

#include <QHash>
#include <QString>
#include <QTimer>
#include <array>
#include <optional>

namespace qv {

class Servent;

class Searches {
public:
    explicit Searches(Servent& s) : S(s) {}
    Searches(const Searches&) = delete;
    Searches& operator=(const Searches&) = delete;

    std::array<ListTable, 3> lv_Search{ListTable{QStringLiteral("lv_Search0")}, ListTable{QStringLiteral("lv_Search1")},
                                       ListTable{QStringLiteral("lv_Search2")}};
    ListTable lv_Monitor{QStringLiteral("lv_Monitor")};
    std::array<QString, 3> Last_Searches;
    QTimer Search_Timer; // 5000 ms, the pause between two searches

    // A text that names a file by its content is searched for by its urn.
    void Do_Search(int s);
    // The content a search text names: "urn:sha1:" and the 32 base32
    // characters of a SHA-1, in any letter case, blanks around it allowed.
    // Nothing for any other text, which is searched for as words.
    static std::optional<Sha1_Digest> Searched_Content(const QString& text);
    void Butt_Search_Stop_Click(int s);
    void Search_Timer_Timer();
    void Set_txt_Search(int s, const QString& text);
    void Set_chk_Sort_Search(int s, bool on);
    void Set_Current_Search(int s);
    void Set_txt_Min_Speed(const QString& text);

    // What the user does with the results of slot s (protocol/search_results.cpp).
    void Butt_Download_Click(int s); // queue every selected result
    void lv_Search_DblClick(int s);  // queue the focused row, show the downloads view
    void mnuSearch_Download(int s);
    void mnuSearch_Ignore(int s);
    void mnuSearch_Copy(int s);

    // The monitor.
    void Set_chk_Monitor(bool on);
    void Set_chk_Hits(bool on);
    void Set_txt_Mon_Show(const QString& text);
    void lv_Monitor_DblClick();

    // Banned searches: a query whose first 10 characters, upper-cased, are a
    // key here is not answered.
    QHash<QString, QString> Banned_Searches;
    static QString Ban_Key(const QString& text) { return text.left(10).toUpper(); }
    bool Ban_Search(const QString& text); // false when its key is taken
    void Remove_Banned_Search(int row);   // row of lst_Banned_Msg, from 0; -1 when none is selected
    void Add_Banned_Search();             // asks for the text
    void Clear_Banned_Searches();
    enum class Ignored_Kind { Vbs, Htm, Fp }; // the spam boxes: queries for such files are not answered
    void Set_chk_Ignore(Ignored_Kind which, bool on);

private:
    Servent& S;
};

} // namespace qv
