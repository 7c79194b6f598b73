#include "app/magnet_search.h"

#include "engine/servent.h"
#include "transfers/magnet.h"

namespace qv {

QString Open_Magnet(Servent& servent, const Magnet& magnet)
{
    for (const QString& xs : magnet.sources) {
        const std::optional<Get_Source> source = Parse_Get_Source(xs);
        if (!source)
            continue;
        // The source's identifier is unknown; a source that cannot be reached
        // directly cannot be asked to push.
        const QString location = source->address + u':' + QString::number(source->port) + u':' +
                                 QString::number(source->index) + u':' + QString(32, u'0') + QStringLiteral(":0");
        servent.downloads().Queue_Download(source->name, double(std::max<qint64>(magnet.size, 0)), location);
        return QStringLiteral("downloading ") + source->name + QStringLiteral(" from ") + source->address + u':' +
               QString::number(source->port);
    }
    if (magnet.name.isEmpty())
        return QStringLiteral("the magnet link gives no file name to search for");
    if (!Magnet_Search::Queue(servent, magnet.name))
        return QStringLiteral("no free search slot for the magnet link");
    return QStringLiteral("searching for ") + magnet.name;
}

bool Magnet_Search::Queue(Servent& servent, const QString& name)
{
    for (int s = 0; s < int(servent.C.txt_Search.size()); ++s) {
        if (!servent.C.txt_Search[size_t(s)].isEmpty() || servent.searches().lv_Search[size_t(s)].Count() > 0)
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
    if (servent_.searches().Search_Timer.isActive())
        return;
    for (int i = 0; i <= servent_.Max_Sock; ++i) {
        if (!servent_.Is_Peer_Connection(i))
            continue;
        servent_.searches().Do_Search(slot_);
        retry_.stop();
        deleteLater();
        return;
    }
}

} // namespace qv
