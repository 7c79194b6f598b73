#pragma once
// A magnet link given to the program becomes a search for its file name in a
// free search slot: the name shows in the slot's box at once, and the search
// goes out as soon as a peer connection is up and the pause between two
// searches allows it (a search sent with no connection would reach no one).
#include <QObject>
#include <QTimer>

namespace qv {

class Servent;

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
