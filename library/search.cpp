// Local search: which shared files answer a query's search text. The text is
// cleaned into blank-separated words; a file matches when every word occurs
// somewhere in its upper-cased name (or path), in any order.
#include "library/shared_files.h"

#include "core/vb.h"

#include <QStringMatcher>
#include <vector>

namespace qv {

QString Shared_Files::Normalise_Query(const QString& query)
{
    QString q = query;
    // "*", "/" and "\" only separate words.
    q.replace(u'*', u' ');
    q.replace(u'/', u' ');
    q.replace(u'\\', u' ');
    // One left-to-right pass: three blanks become two, four become two.
    q.replace(QStringLiteral("  "), QStringLiteral(" "));
    q.replace(QChar(0), u' ');
    qsizetype from = 0;
    qsizetype to = q.size();
    while (from < to && q[from] == u' ')
        ++from;
    while (to > from && q[to - 1] == u' ')
        --to;
    return q.mid(from, to - from);
}

bool Shared_Files::Matches_Search(const QString& upper_text, const QString& normalised_query)
{
    // An empty word, left by a pair of blanks, occurs in every text.
    for (const QString& word : normalised_query.split(u' ')) {
        if (!upper_text.contains(word.toUpper()))
            return false;
    }
    return true;
}

void Shared_Files::Clear_Search_Results()
{
    while (!Search_Results.isEmpty())
        Search_Results.removeLast();
    Search_Results_FileName_Len = 0;
}

void Shared_Files::Search_Files(const QString& search_string, int num_results, bool scan_path)
{
    const QString query = Normalise_Query(search_string);
    Clear_Search_Results();
    if (query.isEmpty())
        return;

    // The words are upper-cased once per search, the names once per scan.
    std::vector<QStringMatcher> words;
    for (const QString& word : query.toUpper().split(u' ', Qt::SkipEmptyParts))
        words.emplace_back(word, Qt::CaseSensitive);

    for (const auto& entry : list_) {
        if (Search_Results.size() >= num_results)
            break;
        const QString& text = scan_path ? entry->Upper_Path : entry->Upper_Name;
        bool match = true;
        for (const QStringMatcher& w : words) {
            if (w.indexIn(QStringView(text)) < 0) {
                match = false;
                break;
            }
        }
        if (!match)
            continue;
        Search_Results.append(entry->ID + u';' + Dec(entry->File_Size) + u';' + entry->File_Name);
        Search_Results_FileName_Len += int32_t(entry->File_Name.size());
    }
}

} // namespace qv
