// The host catcher: every host heard of in a pong is counted once in the
// network totals, and the ones that may be dialled are offered in
// lv_Host_Catcher, at most host_count rows. Hosts named by a 0.6 source
// come without figures of their own: they are offered, marked 0.6, but not
// counted.
#include "connections/host_catcher.h"

#include "engine/servent.h"

#include "core/text_numbers.h"

#include <algorithm>
#include <iterator>

namespace qv {

namespace {

// Widths that right-align the numbers, so that sorting as text orders by value.
constexpr int Files_Width = 5, Size_Width = 8, Hops_Width = 3, TTL_Width = 3, Socket_Width = 3;

void Write_Host_Row(ListTable& table, const Host& h, bool link06)
{
    const QString& key = h.Host_Address;
    table.Set_Sub(key, 1, Pad_Left(h.Host_Num_Files, Files_Width));
    table.Set_Sub(key, 2, Pad_Left(h.Host_Size_Files, Size_Width));
    table.Set_Sub(key, 3, Pad_Left(h.Host_Hops, Hops_Width));
    table.Set_Sub(key, 4, Pad_Left(h.Host_TTL, TTL_Width));
    table.Set_Sub(key, 5, Pad_Left(h.Host_Socket, Socket_Width));
    table.Set_Sub(key, Col_Host_Protocol, Protocol_Text(link06));
}

} // namespace

void Host_Catcher::Add_Host_To_Catcher(const Host& New_Host, bool from_06_link)
{
    // The totals count each address once, with the values first heard.
    if (Host* known = Host_List.Item(New_Host.Host_Address)) {
        known->Host_Num_Files = New_Host.Host_Num_Files;
        known->Host_Size_Files = New_Host.Host_Size_Files;
        known->Host_Hops = New_Host.Host_Hops;
        known->Host_TTL = New_Host.Host_TTL;
        known->Host_Socket = New_Host.Host_Socket;
    } else {
        Host_List.Add(New_Host);
        // A value that is not a number adds nothing.
        const qint64 files = Is_Numeric(New_Host.Host_Num_Files) ? qint64(Val(New_Host.Host_Num_Files)) : 0;
        const qint64 size = Is_Numeric(New_Host.Host_Size_Files) ? qint64(Val(New_Host.Host_Size_Files)) : 0;
        S.Stats.Add_Online_Host(files, size);
    }
    // Counted, but not offered for connecting.
    if (!Is_Valid_IP(New_Host.Host_Address, true))
        return;
    // A full catcher still refreshes a row it holds.
    if (lv_Host_Catcher.Count() < S.settings.host_count)
        lv_Host_Catcher.Add_End(New_Host.Host_Address, New_Host.Host_Address);
    // Learnt as the link its pong came over speaks, unless the host itself
    // answered our 0.6 hello as only a 0.4 servent does.
    Write_Host_Row(lv_Host_Catcher, New_Host, from_06_link && !Dial_04_Hosts.contains(New_Host.Host_Address));
}

void Host_Catcher::Catch_06_Hosts(const QList<Ipv4_Host>& hosts, int slot)
{
    int taken = 0;
    for (const Ipv4_Host& h : hosts) {
        if (taken == Packed_Hosts_Max)
            break;
        const QString key = h.Text();
        // No port 0, "this network", multicast or broadcast; nor the
        // ranges no catcher row may hold.
        if (!h.Dialable() || !Is_Valid_IP(key, true))
            continue;
        ++taken;
        if (lv_Host_Catcher.Count() < S.settings.host_count)
            lv_Host_Catcher.Add_End(key, key);
        if (lv_Host_Catcher.Find(key) == 0)
            continue;
        Host row;
        row.Host_Address = key;
        row.Host_Socket = slot < 0 ? QString() : QString::number(slot);
        Write_Host_Row(lv_Host_Catcher, row, true);
        Hosts06.insert(key);
    }
    // Marks of rows that left the catcher undialled (removed, cleared) are
    // swept now and then, so the marks stay as few as the rows.
    if (Hosts06.size() > 2 * std::max(S.settings.host_count, 16)) {
        for (auto it = Hosts06.begin(); it != Hosts06.end();)
            it = lv_Host_Catcher.Find(*it) == 0 ? Hosts06.erase(it) : std::next(it);
    }
}

void Host_Catcher::Set_chk_Sort(bool on)
{
    S.C.chk_Sort = on;
    lv_Host_Catcher.Set_Sorted(on);
}

void Host_Catcher::Set_txt_Bootstrap(const QString& text)
{
    S.settings.bootstrap = QString(text).replace(u'\r', u' ').replace(u'\n', u' ');
}

void Host_Catcher::Connect_Selected_Hosts()
{
    for (const QString& key : lv_Host_Catcher.Get_Listview_Selected_Keys()) {
        const int p = lv_Host_Catcher.Find(key);
        S.connections().Add_Connections_Text(p ? lv_Host_Catcher.Text(p) : key);
        lv_Host_Catcher.Remove(key);
    }
    S.Changed();
}

void Host_Catcher::Remove_Selected_Hosts()
{
    for (const QString& key : lv_Host_Catcher.Get_Listview_Selected_Keys())
        lv_Host_Catcher.Remove(key);
    S.Changed();
}

void Host_Catcher::Clear_Host_Catcher()
{
    lv_Host_Catcher.Clear();
    S.Changed();
}

void Host_Catcher::lv_Host_Catcher_DblClick()
{
    int p = lv_Host_Catcher.First_Selected();
    if (p == 0)
        p = lv_Host_Catcher.Focused();
    if (p == 0)
        return;
    const QString key = lv_Host_Catcher.Key(p);
    S.connections().Add_Connections_Text(lv_Host_Catcher.Text(p));
    // Looked up by key: flooding may have moved or taken rows meanwhile.
    lv_Host_Catcher.Remove(key);
}

void Host_Catcher::Bootstrap_If_Needed()
{
    if (S.settings.bootstrap.isEmpty() || lv_Host_Catcher.Count() > 0 || S.Shutting_Down)
        return;
    if (S.connections().Outgoing_Count + S.connections().Ultrapeers_In >= S.settings.keepupnet || Caches.Pending() > 0)
        return;
    if (Last_Bootstrap && S.Tick() - *Last_Bootstrap < Bootstrap_Pause_Ms)
        return;
    Bootstrap_Now();
}

// Plain hosts are dialled while links are missing; the caches' hosts are
// ultrapeers of today's network, caught marked 0.6 and dialled from the catcher.
void Host_Catcher::Bootstrap_Now()
{
    if (S.settings.bootstrap.trimmed().isEmpty())
        return;
    Last_Bootstrap = S.Tick();
    const Bootstrap_List list = Parse_Bootstrap_List(S.settings.bootstrap);
    Bootstrap_Results.clear();
    for (const QString& entry : list.Refused)
        Bootstrap_Results.push_back(entry + QStringLiteral(": neither a web cache (http://...) nor host:port"));
    for (const QString& host : list.Hosts) {
        if (S.connections().Outgoing_Count + S.connections().Ultrapeers_In >= S.settings.keepupnet ||
            !S.connections().Dials.Allowed(host, S.Tick()))
            continue;
        Bootstrap_Results.push_back(host + QStringLiteral(": dialled"));
        S.connections().Add_Connections_Text(host);
    }
    for (const QUrl& cache : list.Caches) {
        Caches.Ask(cache, Version_Text(), [this](const QUrl& from, const Cache_Reply& reply, const QString& failure) {
            QString result = from.toDisplayString() + QStringLiteral(": ");
            if (!failure.isEmpty())
                result += failure;
            else if (!reply.Error.isEmpty())
                result += reply.Error;
            else
                result += QString::number(reply.Hosts.size()) + QStringLiteral(" hosts");
            Bootstrap_Results.push_back(result);
            Catch_06_Hosts(reply.Hosts, -1);
            S.connections().Flood_From_Catcher();
            S.Changed();
        });
    }
    S.Changed();
}

} // namespace qv
