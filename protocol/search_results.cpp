// What the user does with a search's results: queue them for download
// (the selected rows, the focused one, from the context menu), ignore the
// host a result came from, or copy its address.
#include "engine/servent.h"
#include "transfers/download_source.h"
#include "transfers/format.h"

#include <algorithm>

namespace qv {

namespace {

// The row's first source whose hit did not say it was busy (the first one
// when all did); the others of the same content are tried in turn should it
// fail.
void Queue_Result(Servent& S, const ListTable& t, int row)
{
    QStringList sources = t.Sub(row, Col_More_Sources).split(u'\n', Qt::SkipEmptyParts);
    sources.prepend(t.Sub(row, 4));
    const auto free =
        std::find_if(sources.cbegin(), sources.cend(), [](const QString& l) { return !Parse_Download_Source(l).busy; });
    if (free != sources.cend())
        sources.move(free - sources.cbegin(), 0);
    S.downloads().Queue_Download(t.Text(row), t.Value(row), sources.takeFirst());
    auto& files = S.downloads().store().Download_Files;
    if (const auto file = files.find(t.Text(row)); file != files.end())
        file->more_sources = sources;
}

} // namespace

void Searches::Butt_Download_Click(int s)
{
    if (s < 0 || s > 2)
        return;
    const ListTable& t = lv_Search[size_t(s)];
    for (const QString& key : t.Get_Listview_Selected_Keys()) {
        const int row = t.Find(key);
        if (row != 0)
            Queue_Result(S, t, row);
    }
}

void Searches::lv_Search_DblClick(int s)
{
    if (s < 0 || s > 2)
        return;
    const ListTable& t = lv_Search[size_t(s)];
    const int row = t.Focused() != 0 ? t.Focused() : t.First_Selected();
    if (row == 0)
        return;
    Queue_Result(S, t, row);
    S.window().Show_View(2);
}

void Searches::mnuSearch_Download(int s)
{
    if (s < 0 || s > 2)
        return;
    const ListTable& t = lv_Search[size_t(s)];
    if (const int row = Selected_Row(t))
        Queue_Result(S, t, row);
}

void Searches::mnuSearch_Ignore(int s)
{
    if (s < 0 || s > 2)
        return;
    const ListTable& t = lv_Search[size_t(s)];
    if (const int row = Selected_Row(t)) {
        const Download_Source loc = Parse_Download_Source(t.Sub(row, 4));
        S.connections().Ignore_Host(loc.address + u':' + loc.port); // a present key stays as it is
    }
}

void Searches::mnuSearch_Copy(int s)
{
    if (s < 0 || s > 2)
        return;
    const ListTable& t = lv_Search[size_t(s)];
    if (const int row = Selected_Row(t)) {
        const Download_Source loc = Parse_Download_Source(t.Sub(row, 4));
        S.prompts().Set_Clipboard(QStringLiteral("http://") + loc.address + u':' + loc.port + QStringLiteral("/get/") +
                                  loc.index + u'/' + t.Text(row));
    }
}

} // namespace qv
