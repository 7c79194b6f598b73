#pragma once
// The host catcher: the hosts heard of (pongs, a 0.6 pong's packed hosts,
// X-Try-Ultrapeers, the user's bootstrap list), the rows of lv_Host_Catcher
// that offer them for dialling, and what is known of each host's protocol.
// Connections dials from it; the descriptor handlers and the bootstrap fill it.
#include "connections/bootstrap.h"
#include "connections/hosts.h"
#include "core/list_table.h"
#include "protocol/ipv4_host.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <optional>

namespace qv {

class Servent;

class Host_Catcher {
public:
    explicit Host_Catcher(Servent& s) : S(s) {}
    Host_Catcher(const Host_Catcher&) = delete;
    Host_Catcher& operator=(const Host_Catcher&) = delete;

    Hosts Host_List;
    ListTable lv_Host_Catcher{QStringLiteral("lv_Host_Catcher")};

    // A host a pong named; from_06_link when that pong came over a 0.6 link.
    void Add_Host_To_Catcher(const Host& New_Host, bool from_06_link = false);
    // Hosts learnt from a 0.6 source (a pong's packed hosts, X-Try-Ultrapeers)
    // go into the host catcher marked 0.6: dialled with the 0.6 hello only.
    // At most Packed_Hosts_Max are taken from one list; the catcher's own
    // bound applies as for every host.
    static constexpr int Packed_Hosts_Max = 50;
    void Catch_06_Hosts(const QList<Ipv4_Host>& hosts, int slot);
    QSet<QString> Hosts06; // catcher rows marked 0.6; taken out when dialled
    // Hosts that answered our 0.6 hello as only a 0.4 servent does; they are
    // dialled with the 0.4 hello from then on.
    QSet<QString> Dial_04_Hosts;

    // The catcher view's actions.
    void Connect_Selected_Hosts();
    void Remove_Selected_Hosts();
    void Clear_Host_Catcher();
    void lv_Host_Catcher_DblClick();
    void Set_chk_Sort(bool on);

    // The user's bootstrap list (settings.bootstrap): asked when the catcher
    // is empty and fewer links than keep-up are up, at most once in
    // Bootstrap_Pause_Ms, or at once when the user asks for more hosts. What
    // each entry gave the last time is in Bootstrap_Results.
    static constexpr qint64 Bootstrap_Pause_Ms = 60000;
    void Bootstrap_Now();
    void Bootstrap_If_Needed();
    // One line of the settings file: a line end typed or pasted is a blank.
    void Set_txt_Bootstrap(const QString& text);
    Web_Caches Caches;
    std::optional<qint64> Last_Bootstrap;
    QStringList Bootstrap_Results;

private:
    Servent& S;
};

} // namespace qv
