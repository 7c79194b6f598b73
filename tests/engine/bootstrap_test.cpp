// The user's bootstrap list: its entries, what a web host cache answers, and
// a servent asking a cache on 127.0.0.1 and dialling a plain entry.
#include "peer_support.h"

#include "connections/bootstrap.h"

#include <QTcpServer>

using namespace qv;
using namespace qv::test;

namespace {

// A web host cache on 127.0.0.1: answers every request with the same bytes
// and keeps the request lines it read.
struct Local_Cache {
    QTcpServer server;
    QByteArray answer;
    QList<QByteArray> requests;
    std::vector<std::unique_ptr<QTcpSocket>> clients;

    Local_Cache()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = server.nextPendingConnection()) {
                clients.emplace_back(c);
                c->setParent(nullptr);
                auto head = std::make_shared<QByteArray>();
                QObject::connect(c, &QTcpSocket::readyRead, [this, c, head] {
                    *head += c->readAll();
                    if (!head->contains("\r\n\r\n"))
                        return;
                    requests.push_back(head->left(head->indexOf("\r\n")));
                    c->write(answer);
                    c->disconnectFromHost();
                });
            }
        });
    }
    QString Url(const char* path = "/gwc.php") const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(server.serverPort()) + QLatin1String(path);
    }
};

QByteArray Http_Ok(const QByteArray& body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
}

} // namespace

TEST(Bootstrap, ListEntries)
{
    const Bootstrap_List list = Parse_Bootstrap_List(
        "  http://cache.example/gwc.php\n1.2.3.4:6346 peer.example:6347\tHTTPS://other.example/x?y=1 "
        "ftp://no.example/ 1.2.3.4 1.2.3.4:0 1.2.3.4:65536 :6346 http:// bad_name:6346");
    EXPECT_EQ(list.Caches, QList<QUrl>({QUrl("http://cache.example/gwc.php"), QUrl("HTTPS://other.example/x?y=1")}));
    EXPECT_EQ(list.Hosts, QStringList({"1.2.3.4:6346", "peer.example:6347"}));
    EXPECT_EQ(list.Refused, QStringList({"ftp://no.example/", "1.2.3.4", "1.2.3.4:0", "1.2.3.4:65536", ":6346",
                                         "http://", "bad_name:6346"}));
    EXPECT_TRUE(Parse_Bootstrap_List("").Caches.isEmpty());
}

TEST(Bootstrap, RequestAddsTheNetworkToTheCachesOwnQuery)
{
    EXPECT_EQ(Cache_Request_Url(QUrl("http://c.example/gwc.php"), "0.70").toString(),
              "http://c.example/gwc.php?get=1&net=gnutella&client=QRVN&version=0.70");
    EXPECT_EQ(Cache_Request_Url(QUrl("http://c.example/?key=a"), "0.70").toString(),
              "http://c.example/?key=a&get=1&net=gnutella&client=QRVN&version=0.70");
}

TEST(Bootstrap, CacheReplies)
{
    struct Case {
        const char* name;
        QByteArray body;
        QStringList hosts;
        int skipped;
        const char* error;
    };
    const Case cases[] = {
        {"the second version",
         "I|pong|SomeCache 1.0|gnutella\r\nH|1.2.3.4:6346|120|||\r\nh|5.6.7.8:6347\r\nU|http://c2.example/|300\r\n",
         {"1.2.3.4:6346", "5.6.7.8:6347"},
         2,
         ""},
        {"the first version's bare lines", "9.8.7.6:6346\n9.8.7.5:6348", {"9.8.7.6:6346", "9.8.7.5:6348"}, 0, ""},
        {"broken entries", "H|1.2.3.4|1\nH|1.2.3.4:0\nH|\nH|999.1.1.1:6346\n\n|||\n", {}, 5, ""},
        {"the cache's refusal", "ERROR: Client too old\n", {}, 0, "ERROR: Client too old"},
    };
    for (const Case& c : cases) {
        const Cache_Reply r = Parse_Cache_Reply(c.body);
        QStringList hosts;
        for (const Ipv4_Host& h : r.Hosts)
            hosts << h.Text();
        EXPECT_EQ(hosts, c.hosts) << c.name;
        EXPECT_EQ(r.Skipped, c.skipped) << c.name;
        EXPECT_EQ(r.Error, c.error) << c.name;
    }
}

TEST(Bootstrap, CachesHostsGoIntoTheCatcherMarked06)
{
    Local_Cache cache, missing, endless;
    cache.answer = Http_Ok("I|pong|Cache|gnutella\r\nH|1.2.3.4:6346|10\r\nH|5.6.7.8:6347|20\r\nH|10.0.0.1:6346|5\r\n");
    missing.answer = "HTTP/1.0 404 Not Found\r\n\r\n";
    // Far more than any cache sends: read up to the bound, whole lines only.
    QByteArray lines;
    for (int n = 0; lines.size() <= 2 * Web_Caches::Reply_Max; ++n)
        lines += "H|20.0." + QByteArray::number(n / 250) + '.' + QByteArray::number(n % 250 + 1) + ":6346|1\r\n";
    endless.answer = Http_Ok(lines);

    Test_Servent t({{"bootstrap", cache.Url() + " nonsense " + missing.Url("/none") + ' ' + endless.Url("/big")}});
    t.Start();
    Servent& S = *t.s;
    S.catcher().Bootstrap_Now();
    ASSERT_TRUE(Wait_Until([&] { return S.catcher().Bootstrap_Results.size() == 4; }));
    // Qt's HTTP client may send a request once more when the cache closes
    // the moment it has answered; every request is the one asked.
    ASSERT_FALSE(cache.requests.isEmpty());
    for (const QByteArray& request : cache.requests)
        EXPECT_EQ(request,
                  "GET /gwc.php?get=1&net=gnutella&client=QRVN&version=" + Version_Text().toLatin1() + " HTTP/1.1");
    EXPECT_TRUE(S.catcher().Bootstrap_Results.contains("nonsense: neither a web cache (http://...) nor host:port"));
    EXPECT_TRUE(S.catcher().Bootstrap_Results.contains(cache.Url() + ": 3 hosts"));
    EXPECT_TRUE(S.catcher().Bootstrap_Results.contains(missing.Url("/none") + ": HTTP 404"));

    // The public ones, marked 0.6; the big answer's first hosts, up to the list bound.
    EXPECT_NE(S.catcher().lv_Host_Catcher.Find("1.2.3.4:6346"), 0);
    EXPECT_NE(S.catcher().lv_Host_Catcher.Find("5.6.7.8:6347"), 0);
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Find("10.0.0.1:6346"), 0);
    EXPECT_TRUE(S.catcher().Hosts06.contains("1.2.3.4:6346"));
    EXPECT_NE(S.catcher().lv_Host_Catcher.Find("20.0.0.1:6346"), 0);
    EXPECT_EQ(S.catcher().lv_Host_Catcher.Count(), 2 + Host_Catcher::Packed_Hosts_Max);
    EXPECT_EQ(S.catcher().Caches.Pending(), 0);
}

// With fewer links than keep-up and an empty catcher, the housekeeping tick
// asks the list, and not again within the pause.
TEST(Bootstrap, PlainEntryIsDialledWhenLinksAreMissing)
{
    QTcpServer peer;
    Listen_Dialable(peer);
    const QString entry = QStringLiteral("127.0.0.1:") + QString::number(peer.serverPort());
    Test_Servent t({{"bootstrap", entry}, {"keepupnet", "1"}, {"connect06", "0"}});
    t.Start();
    Servent& S = *t.s;
    S.tmr_Update_Timer();
    ASSERT_TRUE(Wait_Until([&] { return peer.hasPendingConnections(); }));
    EXPECT_EQ(S.catcher().Bootstrap_Results, QStringList{entry + ": dialled"});
    std::unique_ptr<QTcpSocket> far(peer.nextPendingConnection());
    far->setParent(nullptr);
    far->abort();
    ASSERT_TRUE(Wait_Until([&] { return S.connections().Outgoing_Count == 0; }));
    S.connections().Dials = Dial_Rate(); // what holds it back is the pause, not the host's dials
    S.tmr_Update_Timer();
    Pump(300);
    EXPECT_FALSE(peer.hasPendingConnections());
}

TEST(Bootstrap, TheKeyComesAfterTheOthersAndIsEmptyByDefault)
{
    Test_Servent t;
    t.Start();
    EXPECT_EQ(t.s->settings.bootstrap, "");
    t.s->catcher().Set_txt_Bootstrap("http://c.example/gwc\n1.2.3.4:6346");
    t.s->options().Save_Settings();
    const QByteArray ini = Read_All(t.s->files().Ini_Path());
    // A file without the key (the fixture's) keeps its keys where they were; the new ones come
    // last, in the order they were added to the program.
    EXPECT_TRUE(ini.endsWith("\r\nbootstrap=http://c.example/gwc 1.2.3.4:6346\r\nshare_hidden=0\r\n"))
        << ini.constData();
    EXPECT_EQ(ini.count("bootstrap="), 1);
}
