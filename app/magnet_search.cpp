#include "app/magnet_search.h"

#include "engine/servent.h"
#include "library/urn.h"
#include "transfers/magnet.h"

namespace qv {

Magnet_Outcome Open_Magnet(Servent& servent, const Magnet& magnet)
{
    Magnet_Outcome out;
    if (const std::optional<Magnet_Download> download = Direct_Download(magnet)) {
        servent.downloads().Queue_Download(download->name, double(download->size), download->location);
        out.kind = Magnet_Outcome::Download;
        out.text = QStringLiteral("downloading ") + download->name + QStringLiteral(" from ") + download->address;
        return out;
    }
    // A link without a name is searched for by its content.
    const QString searched = !magnet.name.isEmpty()    ? magnet.name
                             : !magnet.sha1s.isEmpty() ? QString::fromLatin1(Sha1_Urn(magnet.sha1s.front()))
                                                       : QString();
    if (searched.isEmpty()) {
        out.text = QStringLiteral("the magnet link gives no file name to search for");
        return out;
    }
    out.slot = Magnet_Search::Queue(servent, searched);
    if (out.slot < 0) {
        out.text = QStringLiteral("no free search slot for the magnet link: clear one of the three searches and "
                                  "open the link again");
        return out;
    }
    out.kind = Magnet_Outcome::Search;
    out.text = QStringLiteral("searching for ") + searched;
    return out;
}

int Magnet_Search::Queue(Servent& servent, const QString& name)
{
    for (int s = 0; s < int(servent.C.txt_Search.size()); ++s) {
        if (!servent.C.txt_Search[size_t(s)].isEmpty() || servent.searches().lv_Search[size_t(s)].Count() > 0)
            continue;
        servent.searches().Set_txt_Search(s, name);
        servent.Changed();
        new Magnet_Search(servent, s); // owned by the servent, gone once the search went out
        return s;
    }
    return -1;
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
    if (servent_.searches().Search_Timer.isActive())
        return;
    for (int i = 0; i <= servent_.connections().Max_Sock; ++i) {
        if (!servent_.connections().Is_Peer_Connection(i))
            continue;
        servent_.searches().Do_Search(slot_);
        retry_.stop();
        deleteLater();
        return;
    }
}

} // namespace qv
