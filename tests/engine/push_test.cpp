// Pushes: one naming this servent opens a connection to the requester, sends
// the GIV line and serves the request that comes back; one naming another
// servent goes back along the connection its query hits came in on.
#include "loopback_slots.h"

#include "core/text_numbers.h"
#include "transfers/format.h"

#include <QFile>

using namespace qv;
using namespace qv::test;

namespace {

const QString Our_ID = QStringLiteral("00112233445566778899AABBCCDDEEFF");
const QString Other_ID = QStringLiteral("FFEEDDCCBBAA99887766554433221100");

QByteArray Push_Payload(const QString& servent_id, uint32_t index, int port,
                        const QByteArray& ip4 = QByteArray("\x7f\x00\x00\x01", 4))
{
    QByteArray p = Text_To_ID(servent_id);
    p.append(10, '\0');
    write_u32_le(p, 16, index);
    p.replace(20, 4, ip4);
    write_u16_le(p, 24, uint32_t(port));
    return p;
}

class Push : public Loopback_Slots {
protected:
    QTcpServer requester; // where a push asks us to connect
    QTemporaryDir share;
    QByteArray song = QByteArray(3000, 's');

    void SetUp() override
    {
        Loopback_Slots::SetUp();
        ASSERT_TRUE(requester.listen(QHostAddress::LocalHost, 0));
        Peer(0);
        Peer(1);
        S->settings.clientid128 = Our_ID;
        S->uploads().Set_txt_MaxUL(QStringLiteral("4"));
        S->uploads().tmr_Upload.setInterval(3600000); // ticked by hand
        for (const char* name : {"one.txt", "two.txt", "song.mp3"}) {
            const QString path = share.filePath(QString::fromLatin1(name));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(song);
            f.close();
            S->Library.Add_Shared_File(QString::fromLatin1(name), path, double(song.size()));
        }
    }
    QByteArray Push_For(const QString& id, uint32_t index, int ttl = 5, const QByteArray& message_id = {})
    {
        return Descriptor(Fn_Push, ttl, 0, 26, Push_Payload(id, index, requester.serverPort()), message_id);
    }
    // The connection the servent opened to the requester, with what it sent first.
    std::unique_ptr<QTcpSocket> Answer(QByteArray& first, int wait_ms = 3000)
    {
        if (!Wait_Until([&] { return requester.hasPendingConnections(); }, wait_ms))
            return nullptr;
        std::unique_ptr<QTcpSocket> s(requester.nextPendingConnection());
        s->setParent(nullptr);
        Wait_Until([&] {
            first += s->readAll();
            return first.endsWith("\n\n");
        });
        return s;
    }
};

} // namespace

TEST_F(Push, ForUsSendsTheGivLineThenServesTheRequest)
{
    Feed(0, Push_For(Our_ID, 3));
    EXPECT_EQ(S->Stats.Push_In(), 1);
    EXPECT_EQ(S->connections().Rec(0).Byters.size(), 0);
    QByteArray giv;
    auto s = Answer(giv);
    ASSERT_TRUE(s);
    EXPECT_EQ(giv, "GIV 3:" + Our_ID.toLatin1() + "/song.mp3\n\n");

    // The requester's GET comes back on that connection and is served as an upload.
    s->write("GET /get/3/song.mp3 HTTP/1.0\r\nUser-Agent: Gnutella\r\nRange: bytes=1000-\r\n\r\n");
    ASSERT_TRUE(Wait_Until([&] { return S->uploads().Uploads_Running == 1; }));
    for (int tick = 0; tick < 3; ++tick)
        S->uploads().tmr_Upload_Timer();
    QByteArray got;
    Wait_Until([&] {
        got += s->readAll();
        return s->state() == QAbstractSocket::UnconnectedState;
    });
    EXPECT_EQ(got, "HTTP 200 OK\r\nServer: Quorvane\r\nContent-type:application/binary\r\n"
                   "Content-Range: bytes=1000-2999/3000\r\n\r\n" +
                       song.mid(1000));
    EXPECT_EQ(S->uploads().Uploads_Running, 0);
    EXPECT_EQ(S->uploads().lv_Upload.Sub(1, Col_Status), "Complete");
}

TEST_F(Push, ForUsDroppedWithoutAWord)
{
    struct Case {
        const char* name;
        std::function<QByteArray()> prepare; // answers the push to feed
        bool connects;
    };
    const QByteArray repeated = Push_For(Our_ID, 1);
    const Case cases[] = {
        {"a file index that is not shared", [&] { return Push_For(Our_ID, 9); }, false},
        {"the first copy of a push", [&] { return repeated; }, true},
        {"its repeat (same message ID)", [&] { return repeated; }, false},
        {"more upload rows than the limit",
         [&] {
             S->uploads().Set_txt_MaxUL(QStringLiteral("2"));
             for (const char* k : {"1a", "2b", "3c"})
                 S->uploads().lv_Upload.Add_Top(QString::fromLatin1(k), QStringLiteral("x"));
             return Push_For(Our_ID, 1);
         },
         false},
        {"as many upload rows as the limit",
         [&] {
             S->uploads().lv_Upload.Remove(QStringLiteral("3c"));
             return Push_For(Our_ID, 1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(0, c.prepare());
        QByteArray giv;
        auto s = Answer(giv, c.connects ? 3000 : 300);
        EXPECT_EQ(bool(s), c.connects);
        EXPECT_EQ(S->Stats.Routing_Errors(), 0);
        EXPECT_EQ(S->connections().Rec(0).Byters.size(), 0);
    }
}

// A push names any address; it must not make us open connections beyond what
// our upload slots can serve, twice to one target, or to an address that
// cannot be dialled. What is refused is dropped and counted, never queued.
TEST_F(Push, ConnectionsArePendingAtMostOneATargetAndWithinTheFreeUploadSlots)
{
    const auto push_to = [&](const QByteArray& ip4, int port, uint32_t index = 1) {
        return Descriptor(Fn_Push, 5, 0, 26, Push_Payload(Our_ID, index, port, ip4));
    };
    const auto slots_taken = [&] {
        int n = 0;
        for (int i = 0; i <= S->connections().Max_Sock; ++i)
            n += S->connections().Rec(i).In_Use ? 1 : 0;
        return n;
    };
    const QByteArray loopback("\x7f\x00\x00\x01", 4);

    // Addresses no push may send us to, the port of a real listener behind each.
    for (const QByteArray& ip4 :
         {QByteArray(4, '\0'), QByteArray("\xff\xff\xff\xff", 4), QByteArray("\xe0\x00\x00\x01", 4)})
        Feed(0, push_to(ip4, requester.serverPort()));
    Feed(0, push_to(loopback, 0));
    Pump(200);
    EXPECT_FALSE(requester.hasPendingConnections());
    EXPECT_EQ(slots_taken(), 2); // the two peers only
    EXPECT_EQ(S->Stats.Dropped_Count(), 4);

    // Ten pushes to one target while it has not asked: one connection.
    for (int k = 0; k < 10; ++k)
        Feed(0, push_to(loopback, requester.serverPort(), uint32_t(k % 3 + 1)));
    Pump(300);
    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    while (requester.hasPendingConnections())
        waiting.emplace_back(requester.nextPendingConnection());
    EXPECT_EQ(waiting.size(), 1u);
    EXPECT_EQ(S->Stats.Dropped_Count(), 4 + 9);

    // One upload slot, taken by the connection waiting at the first target:
    // none of forty pushes to another target connects.
    QTcpServer second;
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, 0));
    S->uploads().Set_txt_MaxUL(QStringLiteral("1"));
    for (int k = 0; k < 40; ++k)
        Feed(0, push_to(loopback, second.serverPort()));
    Pump(300);
    EXPECT_FALSE(second.hasPendingConnections());
    EXPECT_EQ(slots_taken(), 3);
    EXPECT_EQ(S->Stats.Dropped_Count(), 4 + 9 + 40);

    // With four slots, three more targets may wait beside the first.
    S->uploads().Set_txt_MaxUL(QStringLiteral("4"));
    std::vector<std::unique_ptr<QTcpServer>> targets;
    for (int k = 0; k < 6; ++k) {
        targets.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(targets.back()->listen(QHostAddress::LocalHost, 0));
        Feed(0, push_to(loopback, targets.back()->serverPort()));
    }
    Pump(300);
    int reached = 0;
    for (const auto& t : targets)
        reached += t->hasPendingConnections() ? 1 : 0;
    EXPECT_EQ(reached, 3);
}

TEST_F(Push, ARequesterThatNeverAsksOrCannotBeReachedFreesTheSlot)
{
    // Connected, then closed before any request: no upload was counted.
    Feed(0, Push_For(Our_ID, 2));
    QByteArray giv;
    auto s = Answer(giv);
    ASSERT_TRUE(s);
    const int slot = S->connections().Max_Sock;
    s->disconnectFromHost();
    ASSERT_TRUE(Wait_Until([&] { return !S->connections().Rec(slot).In_Use; }));
    EXPECT_EQ(S->uploads().Uploads_Running, 0);

    // Nobody listens at the address: the connect fails and the record is released.
    requester.close();
    Feed(0, Push_For(Our_ID, 2));
    const int refused = S->connections().Max_Sock;
    ASSERT_TRUE(Wait_Until([&] { return !S->connections().Rec(refused).In_Use; }));
    EXPECT_EQ(S->uploads().Uploads_Running, 0);
}

TEST_F(Push, ForAnotherServentGoesBackAlongItsHits)
{
    // The other servent's query hits came in on slot 1.
    S->Routes.Add(New_Message_ID(), 1, Fn_Query_Hit, Other_ID);
    const QByteArray push = Push_For(Other_ID, 4, 4);
    Feed(0, push);
    const QByteArray relayed = Received(1, 49);
    ASSERT_EQ(relayed.size(), 49);
    EXPECT_EQ(relayed.left(16), push.left(16));
    EXPECT_EQ(uint8_t(relayed[17]), 3); // TTL one less
    EXPECT_EQ(uint8_t(relayed[18]), 1); // hops one more
    EXPECT_EQ(relayed.mid(19), push.mid(19));
    EXPECT_EQ(S->Stats.Push_Out(), 1);

    // TTL 1: not sent on. Unknown servent: a routing error.
    Feed(0, Push_For(Other_ID, 4, 1));
    Feed(0, Push_For(QStringLiteral("1234567890ABCDEF1234567890ABCDEF"), 4));
    EXPECT_EQ(Received(1, 1, 200).size(), 0);
    EXPECT_EQ(S->Stats.Routing_Errors(), 1);
    EXPECT_EQ(S->Stats.Push_In(), 3);
    EXPECT_EQ(S->connections().Rec(0).Byters.size(), 0);
    EXPECT_FALSE(requester.hasPendingConnections());
}
