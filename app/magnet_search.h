#pragma once
// A magnet link given to the program becomes a search for its file name (or
// its urn) in a free search slot: the text shows in the slot's box at once,
// and the search goes out as soon as a peer connection is up and the pause
// between two searches allows it (a search sent with no connection would
// reach no one).
#include <QObject>
#include <QTimer>

namespace qv {

class Servent;
struct Magnet;

// What a magnet link given to the program does: a source the downloads can
// ask (http://host:port/get/index/name, or an N2R address, asked by content
// and checked against it) is queued as a download from it, dialled directly
// whatever its address, since the user named it; otherwise the name (dn) is
// searched for, or, for a link that names its file only by its hash, its
// urn, which finds the file by its content.
struct Magnet_Outcome {
    enum Kind { Download, Search, Nothing };
    Kind kind = Nothing;
    int slot = -1; // the search slot, for a search
    QString text;  // what was done, or why nothing was
};
Magnet_Outcome Open_Magnet(Servent& servent, const Magnet& magnet);

class Magnet_Search : public QObject {
public:
    // The slot the search waits in; -1, and nothing queued, when no search slot is free.
    static int Queue(Servent& servent, const QString& name);

private:
    Magnet_Search(Servent& servent, int slot);
    void Try();

    Servent& servent_;
    int slot_;
    QTimer retry_;
};

} // namespace qv
