// Local search: which shared files answer a query's search text. The text is
// cleaned into blank-separated words; a file matches when every word occurs
// somewhere in its upper-cased name (or path), in any order.
#include "library/shared_files.h"

#include "core/text_numbers.h"

#include <string_view>
#include <vector>

namespace qv {

namespace {

std::u16string_view View(QStringView s)
{
    return {s.utf16(), size_t(s.size())};
}

} // namespace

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
    // Names are short: a plain substring search beats any skip table here.
    const QStringList upper_words = query.toUpper().split(u' ', Qt::SkipEmptyParts);
    std::vector<std::u16string_view> words;
    for (const QString& word : upper_words)
        words.push_back(View(word));

    for (size_t i = 0; i < keys_.size(); ++i) {
        if (Search_Results.size() >= num_results)
            break;
        const std::u16string_view text = View(scan_path ? keys_[i].path : keys_[i].name);
        bool match = true;
        for (const std::u16string_view& w : words) {
            if (text.find(w) == std::u16string_view::npos) {
                match = false;
                break;
            }
        }
        if (!match)
            continue;
        Add_Result(*list_[i]);
    }
}

void Shared_Files::Search_Position(int position)
{
    Clear_Search_Results();
    if (const Shared_File* entry = Item(position))
        Add_Result(*entry);
}

void Shared_Files::Add_Result(const Shared_File& entry)
{
    Search_Results.append(entry.ID + u';' + Dec(entry.File_Size) + u';' + entry.File_Name);
    Search_Results_FileName_Len += int32_t(entry.File_Name.size());
}

} // namespace qv
