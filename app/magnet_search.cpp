#include "app/magnet_search.h"

#include "engine/servent.h"

namespace qv {

bool Magnet_Search::Queue(Servent& servent, const QString& name)
{
    for (int s = 0; s < int(servent.C.txt_Search.size()); ++s) {
        if (!servent.C.txt_Search[size_t(s)].isEmpty() || servent.lv_Search[size_t(s)].Count() > 0)
            continue;
        servent.C.txt_Search[size_t(s)] = name;
        servent.Changed();
        new Magnet_Search(servent, s); // owned by the servent, gone once the search went out
        return true;
    }
    return false;
}

Magnet_Search::Magnet_Search(Servent& servent, int slot) : QObject(&servent), servent_(servent), slot_(slot)
{
    retry_.setInterval(1000);
    connect(&retry_, &QTimer::timeout, this, [this] { Try(); });
    retry_.start();
}

void Magnet_Search::Try()
{
    if (servent_.Shutting_Down) {
        deleteLater();
        return;
    }
    if (servent_.Search_Timer.isActive())
        return;
    for (int i = 0; i <= servent_.Max_Sock; ++i) {
        if (!servent_.Is_Peer_Connection(i))
            continue;
        servent_.Do_Search(slot_);
        retry_.stop();
        deleteLater();
        return;
    }
}

} // namespace qv
