// The query handler: repeated and banned queries are dropped, queries are shown
// in the search monitor and relayed to the other peers, and the shared files
// answer with a query hit on the connection the query came from.
#include "engine/servent.h"

#include "core/text_numbers.h"
#include "library/urn.h"
#include "protocol/descriptor.h"
#include "protocol/query06.h"
#include "protocol/query_hit.h"

#include <QVarLengthArray>
#include <cstring>

namespace qv {

namespace {

// The run of equal texts that bans a query is judged on its first 20 characters.
constexpr int Repeat_Length = 20;

// True when the text begins like each of the last three query texts.
bool Search_Repeated(const Servent& S, const QString& text)
{
    const QStringView head = QStringView(text).left(Repeat_Length);
    for (const QString& last : S.searches().Last_Searches) {
        if (last != head)
            return false;
    }
    return true;
}

void Remember_Search(Servent& S, const QString& text)
{
    S.searches().Last_Searches[0] = S.searches().Last_Searches[1];
    S.searches().Last_Searches[1] = S.searches().Last_Searches[2];
    S.searches().Last_Searches[2] = text.left(Repeat_Length);
}

// A monitor row on top; the oldest rows go from the bottom until the monitor
// holds no more than its length box says.
void Add_Monitor_Row(Servent& S, const QString& text, const QString& searcher, const QString& route)
{
    ListTable& monitor = S.searches().lv_Monitor;
    monitor.Add_Top({}, text);
    monitor.Set_Sub(1, 1, searcher);
    monitor.Set_Sub(1, 2, route);
    const double keep = Val(S.C.txt_Mon_Show);
    while (monitor.Count() > 0 && monitor.Count() > keep)
        monitor.Remove_At(monitor.Count());
}

// The search text runs from after the speed field to the terminator: the first
// NUL, or the payload's last byte when the payload holds none before it.
QString Search_Text(const char* d, int length)
{
    const int available = length - 3;
    if (available <= 0)
        return {};
    const char* text = d + Query_Speed_At + 2;
    const void* nul = std::memchr(text, 0, size_t(available));
    const int n = nul ? int(static_cast<const char*>(nul) - text) : available;
    return Name_From_Wire(text, n);
}

// The contents a query names by urn in its extension area, in order; none for
// a query without such a urn (a bare "urn:" only asks for urns in the hits).
// A query whose text ends the payload, or is followed only by its second NUL,
// has no extension area to read.
std::vector<Sha1_Digest> Query_Urns(QByteArrayView payload)
{
    constexpr qsizetype Text_At = 2; // after the speed field
    const qsizetype nul = payload.size() > Text_At ? payload.indexOf('\0', Text_At) : -1;
    if (nul < 0 || nul + 1 >= payload.size() || payload[nul + 1] == '\0')
        return {};
    const Query_Reading read = Read_Query06(payload);
    std::vector<Sha1_Digest> out;
    if (!read.Ok)
        return out;
    for (const QByteArray& urn : read.Query.Extensions.Urns)
        if (const std::optional<Sha1_Digest> sha1 = Parse_Urn(urn))
            out.push_back(*sha1);
    return out;
}

// The position of the first shared file with one of the contents, 0 when none is ours.
int Position_By_Urn(const Servent& S, const std::vector<Sha1_Digest>& urns)
{
    for (const Sha1_Digest& sha1 : urns)
        if (const int position = S.Hashes.Position_Of(sha1); position > 0)
            return position;
    return 0;
}

} // namespace

bool Sockets::Search_Is_Banned(const QString& text, bool judge_repeats)
{
    // The key is made only when some search is banned: most servents ban none.
    if (!S.searches().Banned_Searches.isEmpty() && S.searches().Banned_Searches.contains(Searches::Ban_Key(text))) {
        S.Stats.Count_Blocked();
        return true;
    }
    if (!judge_repeats || !Search_Repeated(S, text))
        return false;
    // The fourth equal text in a row bans it.
    S.searches().Ban_Search(text);
    S.Stats.Count_Blocked();
    return true;
}

void Sockets::Handle_Query(const QString& id, int length)
{
    Enter_Handler(Fn_Query);
    const int whole = Header_Size + length;
    if (length < 0 || Byters.size() < whole) {
        Remove_Descriptor(length);
        return;
    }
    // A copy: nothing below may depend on the buffer staying as it is. Most
    // queries fit the stack.
    QVarLengthArray<char, 512> query(whole);
    std::memcpy(query.data(), Byters.data(), size_t(whole));
    const auto* q = reinterpret_cast<const unsigned char*>(query.constData());
    const int ttl = q[TTL_At];
    const int hops = q[Hops_At];

    // A repeated query (same message ID) is dropped silently. The table is
    // given the ID's bytes, not its text read back.
    if (S.Routes.Add(q, int16_t(Sock_Index), Fn_Query) != 1) {
        Remove_Descriptor(length);
        return;
    }
    // A query for a file by its content alone is known by its urn: the
    // monitor shows it, and repeats are judged by it, so that searches for
    // different files, all with the same stand-in text, ban nothing.
    const std::vector<Sha1_Digest> urns = Query_Urns(QByteArrayView(query.constData() + Header_Size, length));
    QString text = Search_Text(query.constData(), length);
    const bool by_content_alone = !urns.empty() && (text.isEmpty() || text == QLatin1String(Urn_Query_Text));
    if (by_content_alone)
        text = QString::fromLatin1(Sha1_Urn(urns.front()));
    // The run of equal texts is a 0.4 link's rule. Through an ultrapeer the
    // same popular search comes from many users, each with its own message
    // ID, and the ultrapeer holds back a user's own repeats: there a repeat
    // is a message ID seen before (above), and such queries are neither
    // judged nor remembered as the 0.4 rule's texts.
    if (Search_Is_Banned(text, !Link06.Up)) {
        Remove_Descriptor(length);
        return;
    }
    if (!Link06.Up)
        Remember_Search(S, text);

    // Written only for a monitor row: most queries never make one.
    const auto route = [&] {
        return QString::number(hops) + u'/' + QString::number(ttl) + u'/' + QString::number(Sock_Index);
    };
    if (S.C.chk_Monitor && !S.C.chk_Hits)
        Add_Monitor_Row(S, text, id, route());

    // A query at the end of its road is neither relayed nor answered; but
    // what our ultrapeer routes to us is answered whatever its TTL (its last
    // hop to a leaf may carry TTL 1).
    if (!Link06.Up && !Passes_Forwarding_Rule(ttl, hops)) {
        Remove_Descriptor(length);
        return;
    }
    Flood_Relay(query.constData(), whole, Fn_Query);
    S.Stats.Count_Local_Search();

    // On a 0.6 link the speed field with its top bit set is flags: no minimum speed.
    int min_speed = length >= 2 ? read_u16_le(q + Query_Speed_At) : 0;
    if (Link06.Up && length >= 2 && (q[Query_Speed_At] & 0x80))
        min_speed = 0;
    if (min_speed > S.settings.conspeed || S.Library.Count() == 0) {
        Remove_Descriptor(length);
        return;
    }
    // A query that names a file by its content is answered with that file
    // alone, found by its hash, or not at all; any other by its text.
    if (!urns.empty())
        S.Library.Search_Position(Position_By_Urn(S, urns));
    else
        S.Library.Search_Files(text, S.settings.num_results, S.settings.scan_path != 0);
    if (S.Library.Search_Results.isEmpty()) {
        Remove_Descriptor(length);
        return;
    }

    Hit_Responder me;
    me.message_id = QByteArray(query.constData(), ID_Length);
    me.ttl = S.settings.myttl2;
    me.port = S.Own_Port();
    me.address = S.Own_Address();
    me.speed = S.settings.conspeed;
    me.servent_id = S.settings.clientid128;
    // What a 0.6 hit's trailer tells the searcher: we take connections only
    // while listening and once one has come in; busy while every upload slot is taken.
    me.firewalled = !S.Socks.Listening() || !S.connections().Had_Incoming;
    me.busy = S.uploads().Slots_Full();
    int results = 0;
    const auto urn_of = [this](uint32_t index) {
        const std::optional<Sha1_Digest> sha1 = S.Hashes.Sha1_Of(int(index));
        return sha1 ? Sha1_Urn(*sha1) : QByteArray();
    };
    // A 0.6 answer may take several hits; a 0.4 one is a single hit.
    const QList<QByteArray> hits = Link06.Up
                                       ? Build_Query_Hits06(me, S.Library.Search_Results, urn_of, &results)
                                       : QList<QByteArray>{Build_Query_Hit(me, S.Library.Search_Results, &results)};

    if (S.C.chk_Monitor && S.C.chk_Hits)
        Add_Monitor_Row(S, text, QStringLiteral("(Hits-") + QString::number(results) + QStringLiteral(") ") + id,
                        route());

    if (Sock_State && Connection_Type < Type_Upload) {
        for (const QByteArray& hit : hits) {
            S.connections().Send_Descriptor(Sock_Index, hit.constData(), int(hit.size()), Send_Priority::Own_Hit);
            S.Stats.Count_Out(Fn_Query_Hit);
        }
    }
    Remove_Descriptor(length);
}

} // namespace qv
