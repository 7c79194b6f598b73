#pragma once
// The host catcher's collection of every distinct host heard of during the
// run, and the address test.
#include <QHash>
#include <QList>
#include <QString>

namespace qv {

struct Host {
    QString Host_Address; // dotted address, ":", port
    QString Host_Num_Files;
    QString Host_Size_Files;
    QString Host_Hops;
    QString Host_TTL;
    QString Host_Socket;
};

class Hosts {
public:
    int Count() const { return int(order_.size()); }
    Host* Item(const QString& key);
    Host* Item(int position); // 1-based
    bool Add(const Host& h);  // false when the key is present
    void Clear();

private:
    QHash<QString, int> index_;
    QList<Host> order_;
};

// The catcher's last column: the protocol a host was learnt as ("0.4" from a
// pong on a 0.4 link, "0.6" from a 0.6 source) or last answered our hello
// with. A row the state file brought back shows none until heard of again.
constexpr int Col_Host_Protocol = 6;
inline QString Protocol_Text(bool link06)
{
    return link06 ? QStringLiteral("0.6") : QStringLiteral("0.4");
}

// The address test: four dotted parts; with refuse on, the private, loopback
// and reserved ranges are refused. A part that is no 16-bit number ends the
// test with true (so "1.2.3.4:6346" passes on its first three parts).
bool Is_Valid_IP(const QString& address, bool refuse);

} // namespace qv
