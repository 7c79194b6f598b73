// Local search: which shared files answer a query's search text. The text is
// cleaned into blank-separated words; a file matches when every word occurs
// somewhere in its upper-cased name (or path), in any order.
#include "library/shared_files.h"

#include "core/text_numbers.h"
#include "library/canonical_text.h"

#include <QVarLengthArray>
#include <span>
#include <string_view>

namespace qv {

namespace {

std::u16string_view View(QStringView s)
{
    return {s.utf16(), size_t(s.size())};
}

// The words of a query that is all ASCII, upper-cased into upper: what
// Normalise_Query and splitting at its blanks make of it, without a heap
// allocation for a query of usual length. False, and nothing made, for any
// other query.
bool Ascii_Words(const QString& query, QVarLengthArray<char16_t, 256>& upper,
                 QVarLengthArray<std::u16string_view, 16>& words)
{
    const qsizetype n = query.size();
    const char16_t* from = reinterpret_cast<const char16_t*>(query.utf16());
    upper.resize(n); // before any view into it is taken
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = from[i];
        if (c >= 0x80)
            return false;
        upper[i] = c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
    }
    // A blank, "*", "/", "\" and NUL all separate words; runs of them make
    // no empty words.
    const auto separates = [](char16_t c) { return c == u' ' || c == u'*' || c == u'/' || c == u'\\' || c == 0; };
    qsizetype start = -1;
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !separates(upper[i])) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            words.push_back(std::u16string_view(upper.data() + start, size_t(i - start)));
            start = -1;
        }
    }
    return true;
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
        if (!upper_text.contains(Canonical_Text(word).toUpper()))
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
    Clear_Search_Results();
    const auto match_words = [&](std::span<const std::u16string_view> words) {
        if (words.empty())
            return;
        // Names are short: a plain substring search beats any skip table here.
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
            if (match)
                Add_Result(*list_[i]);
        }
    };

    // Every query that passes is searched on the relay's thread, and nearly
    // all of them match nothing: the words of a plain ASCII query are cut
    // and upper-cased on the stack. Any other query takes the general path,
    // whose upper-casing knows the rest of Unicode.
    QVarLengthArray<char16_t, 256> upper;
    QVarLengthArray<std::u16string_view, 16> words;
    if (Ascii_Words(search_string, upper, words)) {
        match_words(words);
        return;
    }
    const QString query = Normalise_Query(search_string);
    if (query.isEmpty())
        return;
    // The words are upper-cased once per search, the names once per scan.
    // Beyond ASCII the words are compared in their canonical form, as the names are.
    const QStringList upper_words = Canonical_Text(query).toUpper().split(u' ', Qt::SkipEmptyParts);
    words.clear();
    for (const QString& word : upper_words)
        words.push_back(View(word));
    match_words(words);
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
