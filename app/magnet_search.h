#pragma once
// A magnet link given to the program becomes a search for its file name in a
// free search slot: the name shows in the slot's box at once, and the search
// goes out as soon as a peer connection is up and the pause between two
// searches allows it (a search sent with no connection would reach no one).
#include <QObject>
#include <QTimer>

namespace qv {

class Servent;
struct Magnet;

// What a magnet link given to the program does: a source the downloads can
// ask (http://host:port/get/index/name) is queued as a download from it;
// otherwise the name is searched for. Answers what was done, for the log.
QString Open_Magnet(Servent& servent, const Magnet& magnet);

class Magnet_Search : public QObject {
public:
    // False, and nothing queued, when no search slot is free.
    static bool Queue(Servent& servent, const QString& name);

private:
    Magnet_Search(Servent& servent, int slot);
    void Try();

    Servent& servent_;
    int slot_;
    QTimer retry_;
};

} // namespace qv
