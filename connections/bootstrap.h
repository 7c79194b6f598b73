#pragma once
// The user's bootstrap list: where a servent with an empty host catcher finds
// its first hosts. Entries are web host caches ("http://cache.example/gwc",
// asked over HTTP with "?get=1&net=gnutella") and plain "host:port" entries,
// dialled as they are. The list is empty unless the user fills it: the
// program knows no public address of its own.
#include "protocol/ipv4_host.h"

#include <QByteArrayView>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

namespace qv {

struct Bootstrap_List {
    QList<QUrl> Caches;
    QStringList Hosts;   // "host:port", the port from 1 to 65535
    QStringList Refused; // entries that are neither
};

// Entries are separated by blanks or line ends.
Bootstrap_List Parse_Bootstrap_List(const QString& text);

// The request for a cache: its address with get=1, net=gnutella and who asks
// (client, version) added to whatever query it has.
QUrl Cache_Request_Url(const QUrl& cache, const QString& version);

struct Cache_Reply {
    QList<Ipv4_Host> Hosts;
    QString Error;   // the cache's own "ERROR ..." line, when it sent one
    int Skipped = 0; // lines that named no host (cache lists, information, garbage)
};

// A cache's answer: "H|1.2.3.4:6346|age|..." lines (either letter case) and
// the bare "1.2.3.4:6346" lines older caches send. Other lines are skipped.
Cache_Reply Parse_Cache_Reply(QByteArrayView body);

// Asks web host caches, each answer read up to Reply_Max bytes within Timeout_Ms.
class Web_Caches {
public:
    static constexpr qint64 Reply_Max = 64 * 1024;
    static constexpr int Timeout_Ms = 20000;
    using Answer = std::function<void(const QUrl& cache, const Cache_Reply& reply, const QString& failure)>;

    Web_Caches() = default;
    Web_Caches(const Web_Caches&) = delete;
    Web_Caches& operator=(const Web_Caches&) = delete;
    ~Web_Caches(); // questions still out are dropped unanswered

    void Ask(const QUrl& cache, const QString& version, Answer answer);
    int Pending() const { return pending_; }

private:
    std::unique_ptr<QNetworkAccessManager> net_; // made at the first question
    int pending_ = 0;
};

} // namespace qv
