// The user's searches, the search monitor and the banned searches.
#include "protocol/searches.h"

#include "core/text_numbers.h"
#include "engine/servent.h"
#include "library/urn.h"
#include "protocol/descriptor.h"
#include "protocol/query06.h"
#include "protocol/wire_message.h"

#include <algorithm>

namespace qv {

namespace {

// The longest query text that fits the 257-byte payload a servent accepts:
// two speed bytes, the text and two zero bytes.
constexpr int Query_Text_Max = Query_Max_Length - 4;
// An own query is entered under slot 0.
constexpr int16_t Own_Query_Slot = 0;

// The minimum speed field of a query: 65535 or more, and anything negative,
// go out as 0.
uint16_t Min_Speed_Field(const QString& text)
{
    const double v = Val(text);
    if (!(v >= 0) || v >= 65535)
        return 0;
    return uint16_t(std::min(Round_Half_Even(v), 65535.0));
}

// The 0.6 form of one of our queries: the same message ID, flags in the speed
// field, the text, and "urn:" so that hits carry their hashes (or the urn of
// a search by content).
QByteArray Query06_For(const Sockets& r, const QByteArray& query, const QByteArray& text, const QByteArray& urn)
{
    int ttl = static_cast<unsigned char>(query[TTL_At]);
    if (r.Link06.Peer_Max_TTL > 0)
        ttl = std::min(ttl, r.Link06.Peer_Max_TTL);
    return Wire_Message(Fn_Query, uint8_t(ttl), Build_Query06(text, false, urn),
                        QByteArrayView(query).first(ID_Length));
}

} // namespace

void Searches::Do_Search(int s)
{
    if (s < 0 || s > 2)
        return;
    // One search at a time: the next may start 5 seconds after the last.
    if (Search_Timer.isActive()) {
        S.prompts().Message_Box(QStringLiteral("One search - 5 Seconds"), QStringLiteral("One search"));
        return;
    }
    const QString q = S.C.txt_Search[size_t(s)];
    // A search by content carries the urn after the text's NUL, where the
    // servents that know urns look, in the same form on every link.
    const std::optional<Sha1_Digest> content = Searched_Content(q);
    const QByteArray urn = content ? Sha1_Urn(*content) : QByteArray();
    const QByteArray text = content ? QByteArray(Urn_Query_Text) : Name_To_Wire(q);
    if (text.size() > Query_Text_Max) {
        // Other servents drop a query whose payload exceeds 257 bytes.
        S.prompts().Message_Box(QStringLiteral("The search text is too long: a search can hold at most ") +
                                    QString::number(Query_Text_Max) + QStringLiteral(" characters, this one has ") +
                                    QString::number(text.size()) + QStringLiteral(". Please shorten it."),
                                QStringLiteral("Search Too Long"));
        return;
    }
    Search_Timer.start();

    lv_Search[size_t(s)].Clear();
    S.C.lbl_Found[size_t(s)] = QStringLiteral("Searching...");

    Descriptor_Header h;
    New_Header(h, S.settings.myttl2);
    S.C.txt_Search_Tag[size_t(s)] = h.ID_Text;
    h.Function = Fn_Query;
    const int L = int(text.size() + urn.size());
    h.Set_Length(uint32_t(L + 4));

    QByteArray query = h.Bytes();
    query.resize(Header_Size + 2);
    write_u16_le(query, Query_Speed_At, Min_Speed_Field(S.C.txt_Min_Speed));
    query.append(text);
    query.append('\0');
    query.append(urn);
    query.append('\0');

    S.Routes.Add(h.ID_Text, Own_Query_Slot, Fn_Query, {});
    for (const int i : S.connections().Peer_Slots) {
        if (!S.connections().Is_Peer_Connection(i))
            continue;
        // An ultrapeer reads the speed field as flags, and drops a query
        // with a TTL above the one it announced.
        const Sockets& r = S.connections().Rec(i);
        const QByteArray& out = r.Link06.Up ? Query06_For(r, query, text, urn) : query;
        // A send that fails is skipped; the next connection is still tried.
        if (S.connections().Send_Own_Descriptor(i, out))
            S.Stats.Count_Out(Fn_Query);
    }
    S.Changed();
}

std::optional<Sha1_Digest> Searches::Searched_Content(const QString& text)
{
    static const QString Prefix = QStringLiteral("urn:sha1:");
    constexpr qsizetype Sha1_Letters = 32;
    const QString t = text.trimmed();
    if (t.size() != Prefix.size() + Sha1_Letters || !t.startsWith(Prefix, Qt::CaseInsensitive))
        return std::nullopt;
    for (const QChar c : t)
        if (c.unicode() > 127)
            return std::nullopt;
    return Parse_Urn(t.toLatin1());
}

void Searches::Butt_Search_Stop_Click(int s)
{
    if (s < 0 || s > 2)
        return;
    S.C.txt_Search_Tag[size_t(s)].clear();
    S.C.lbl_Found[size_t(s)] = QString::number(lv_Search[size_t(s)].Count()) + QStringLiteral(" item(s) found.");
    S.Changed();
}

void Searches::Search_Timer_Timer()
{
    Search_Timer.stop();
}

void Searches::Set_txt_Search(int s, const QString& text)
{
    if (s >= 0 && s < int(S.C.txt_Search.size()))
        S.C.txt_Search[size_t(s)] = text;
}

bool Searches::Ban_Search(const QString& text)
{
    const QString key = Ban_Key(text);
    if (Banned_Searches.contains(key))
        return false;
    Banned_Searches.insert(key, text);
    S.C.lst_Banned_Msg.push_back(text);
    S.Changed();
    return true;
}

void Searches::Remove_Banned_Search(int row)
{
    if (row < 0 || row >= S.C.lst_Banned_Msg.size())
        return;
    Banned_Searches.remove(Ban_Key(S.C.lst_Banned_Msg[row]));
    S.C.lst_Banned_Msg.removeAt(row);
    S.Changed();
}

void Searches::Add_Banned_Search()
{
    const auto answer = S.prompts().Input_Box(
        QStringLiteral("Enter the message to ban.\r\nThis will also stop you from forwarding searches for this "
                       "message."),
        QStringLiteral("Enter Banned Message"), QString());
    if (answer && !answer->isEmpty())
        Ban_Search(*answer);
}

void Searches::Clear_Banned_Searches()
{
    S.C.lst_Banned_Msg.clear();
    Banned_Searches.clear();
    S.Changed();
}

void Searches::Set_chk_Ignore(Ignored_Kind which, bool on)
{
    const int16_t v = on ? 1 : 0;
    switch (which) {
    case Ignored_Kind::Vbs:
        S.C.chk_Ignore_VBS = on;
        S.settings.ignore_vbs = v;
        break;
    case Ignored_Kind::Htm:
        S.C.chk_Ignore_HTM = on;
        S.settings.ignore_htm = v;
        break;
    case Ignored_Kind::Fp:
        S.C.chk_Ignore_FP = on;
        S.settings.ignore_fp = v;
        break;
    }
}

void Searches::Set_chk_Hits(bool on)
{
    // Either direction empties the monitor: its rows are of the other kind.
    S.C.chk_Hits = on;
    lv_Monitor.Clear();
    S.Changed();
}

void Searches::Set_txt_Mon_Show(const QString& text)
{
    S.C.txt_Mon_Show = text;
    if (!Is_Numeric(text))
        return;
    const double limit = Val(text);
    while (lv_Monitor.Count() > 0 && lv_Monitor.Count() > limit)
        lv_Monitor.Remove_At(lv_Monitor.Count());
    S.Changed();
}

void Searches::lv_Monitor_DblClick()
{
    const int row = lv_Monitor.Focused();
    if (lv_Monitor.Count() == 0 || row == 0)
        return;
    const QString text = lv_Monitor.Text(row);
    if (!text.isEmpty())
        Ban_Search(text);
}

void Searches::Set_chk_Sort_Search(int s, bool on)
{
    if (s < 0 || s >= int(lv_Search.size()))
        return;
    S.C.chk_Sort_Search[size_t(s)] = on;
    lv_Search[size_t(s)].Set_Sorted(on);
}

void Searches::Set_Current_Search(int s)
{
    S.C.Current_Search = s;
}

void Searches::Set_txt_Min_Speed(const QString& text)
{
    S.C.txt_Min_Speed = text;
}

void Searches::Set_chk_Monitor(bool on)
{
    S.C.chk_Monitor = on;
}

} // namespace qv
