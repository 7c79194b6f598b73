// The query-hit handler: a hit for one of the user's own searches fills that
// search's result list; any other hit is routed back towards the peer its
// query came from, and its responder is remembered for pushes.
#include "engine/servent.h"

#include "core/text_numbers.h"
#include "protocol/descriptor.h"
#include "protocol/query_hit.h"
#include "transfers/download_source.h"

#include <cstring>

namespace qv {

namespace {

// Results are let through to the window in batches: pending events run once
// after every this many results of one hit.
constexpr int Results_Per_Drain = 20;
constexpr int Size_Column_Width = 13;
constexpr int Speed_Column_Width = 7;
constexpr int Sources_Column_Width = 4;

// The lower-cased part of the name from its last "." on; empty without one.
QString Extension_Of(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool Is_Spam(const Settings& st, const QString& name, const QString& extension)
{
    if (st.ignore_vbs && extension == QLatin1String(".vbs"))
        return true;
    if (st.ignore_htm && (extension == QLatin1String(".htm") || extension == QLatin1String(".html")))
        return true;
    if (st.ignore_fp) {
        static const char* const marks[] = {".com", ".net", ".org", "www.", "spam", "flatplanet"};
        const QString lower = name.toLower();
        for (const char* mark : marks) {
            if (lower.contains(QLatin1String(mark)))
                return true;
        }
    }
    return false;
}

// Another source of a content the list shows: each servent counts once, a
// servent heard from again has its location brought up to date.
void Add_Source(ListTable& list, const QString& key, const QString& location)
{
    const QString servent = location.section(u':', 3, 3);
    if (list.Sub(key, 4).section(u':', 3, 3) == servent) {
        list.Set_Sub(key, 4, location);
        return;
    }
    QStringList more = list.Sub(key, Col_More_Sources).split(u'\n', Qt::SkipEmptyParts);
    for (QString& other : more)
        if (other.section(u':', 3, 3) == servent) {
            other = location;
            list.Set_Sub(key, Col_More_Sources, more.join(u'\n'));
            return;
        }
    if (more.size() + 1 >= Max_Sources_Per_Row)
        return;
    more.append(location);
    list.Set_Sub(key, Col_More_Sources, more.join(u'\n'));
    list.Set_Sub(key, Col_Sources, Pad_Left(QString::number(more.size() + 1), Sources_Column_Width));
}

} // namespace

void Sockets::Handle_Query_Hit(const QString& id, int length)
{
    Enter_Handler(Fn_Query_Hit);
    const int whole = Header_Size + length;
    if (length < 0 || Byters.size() < whole) {
        Remove_Descriptor(length);
        return;
    }
    // A copy: the event drains below may kill this connection and empty its buffer.
    const QByteArray hit(Byters.data(), whole);
    Query_Hit_Read read;
    // A payload too short for the fixed fields and the servent ID is no hit.
    const bool read_ok =
        Link06.Up ? Read_Query_Hit06(hit.constData(), whole, read) : Read_Query_Hit(hit.constData(), whole, read);
    if (!read_ok) {
        Remove_Descriptor(length);
        return;
    }

    int s = -1;
    for (int k = 0; k < int(S.C.txt_Search_Tag.size()) && s < 0; ++k) {
        if (S.C.txt_Search_Tag[size_t(k)] == id)
            s = k;
    }
    if (s < 0) {
        // Routing: a hit whose query we never saw goes nowhere and counts nothing.
        const int r = S.Routes.Message_Exist(id, Fn_Query);
        if (r >= 0) {
            // The result of the add is not looked at: a repeated hit is routed again.
            S.Routes.Add(id, int16_t(Sock_Index), Fn_Query_Hit, read.servent_id);
            Route_Back(r, hit.constData(), whole, Fn_Query_Hit);
        }
        Remove_Descriptor(length);
        return;
    }

    // The results of one of our own searches; such a hit is never routed further.
    ListTable& list = S.searches().lv_Search[size_t(s)];
    const QString& tag = S.C.txt_Search_Tag[size_t(s)];
    // The slot still shows this search: its tag, or no tag after Stop. A new
    // search in the slot during a drain has a list of its own.
    auto still_ours = [&] { return tag == id || tag.isEmpty(); };
    const bool ignored = S.connections().Is_Ignored_Host(read.address + u':' + QString::number(read.port));
    if (!ignored) {
        if (read.servent_id.endsWith(QLatin1String("4089346")))
            S.prompts().Message_Box(read.servent_id + QStringLiteral(" is the init flooder"),
                                    QStringLiteral("SPAMMER IDENTIFIED"));
        const QString decimal_speed = QString::number(read.speed);
        const QString speed =
            decimal_speed.size() > Speed_Column_Width ? QString() : Pad_Left(decimal_speed, Speed_Column_Width);
        const QString info_head = read.address + u':' + QString::number(read.port) + u':';
        const QString info_tail = u':' + read.servent_id + u':' + QString::number(Sock_Index);
        for (int k = 0; k < int(read.results.size()) && still_ours(); ++k) {
            const Hit_Result& r = read.results[k];
            const QString extension = Extension_Of(r.name);
            if (!Is_Spam(S.settings, r.name, extension)) {
                const QString index = QString::number(r.index);
                // A 0.6 servent is asked in HTTP/1.1, by content when it named
                // it, and its trailer's flags decide how a download starts.
                const QString location =
                    info_head + index + info_tail + Source_Tags(Link06.Up, r.sha1, read.firewalled, read.busy);
                // A content named by its hash is one row whoever has it.
                const QString key = r.sha1.isEmpty() ? read.servent_id + index
                                                     : QStringLiteral("urn:sha1:") + QString::fromLatin1(r.sha1);
                if (!r.sha1.isEmpty() && list.Contains(key)) {
                    Add_Source(list, key, location);
                } else {
                    // A result seen before keeps its row and gets the new sub-items.
                    list.Add_End(key, r.name);
                    list.Set_Sub(key, 1, extension);
                    list.Set_Sub(key, 2, Pad_Left(Group_Digits(double(r.size)), Size_Column_Width));
                    list.Set_Sub(key, 3, speed);
                    list.Set_Sub(key, 4, location);
                    list.Set_Sub(key, Col_Sources, Pad_Left(QStringLiteral("1"), Sources_Column_Width));
                    list.Set_Value(key, double(r.size));
                }
            }
            if ((k + 1) % Results_Per_Drain == 0)
                S.Do_Events();
        }
    }
    if (still_ours()) {
        const bool stopped = tag.isEmpty() && !ignored;
        S.C.lbl_Found[size_t(s)] = QString::number(list.Count()) +
                                   (stopped ? QStringLiteral(" item(s) found.") : QStringLiteral(" item(s) found..."));
        S.Changed();
    }

    // Unless a drain ended this connection meanwhile, the hit is still first in its buffer.
    if (Byters.size() >= whole && std::memcmp(Byters.data(), hit.constData(), size_t(whole)) == 0)
        Remove_Descriptor(length);
}

} // namespace qv
