// The receive path over real loopback sockets: handshakes both ways, the
// incoming limit, the fixed-length connect strings, the classification of
// incoming connections and the buffer limit.
#include "peer_support.h"

#include "protocol/descriptor.h"

using namespace qv;
using namespace qv::test;

namespace {

QByteArray Ping()
{
    QByteArray d = Text_To_ID(New_Message_ID());
    d.append(char(Fn_Ping));
    d.append(char(5));
    d.append(char(0));
    d.append(4, '\0');
    return d;
}

// An outgoing connection of the servent to a raw server, up to the point where
// the servent's connect line has arrived; far is the server's end.
std::unique_ptr<QTcpSocket> Dialled_By(Servent& s, QTcpServer& server, QString& key)
{
    if (!server.isListening())
        Listen_Dialable(server);
    key = QStringLiteral("127.0.0.1:") + QString::number(server.serverPort());
    s.connections().Add_Connections_Text(key);
    EXPECT_TRUE(Wait_Until([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> far(server.nextPendingConnection());
    if (far)
        far->setParent(nullptr);
    return far;
}

} // namespace

TEST(Handshake, IncomingConnectLineInTwoPiecesIsAnsweredOnTheSecond)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    auto peer = Dial(t.port);

    Send(*peer, Connect_Line.left(10), 150);
    EXPECT_EQ(peer->bytesAvailable(), 0);
    EXPECT_EQ(S.connections().Incoming_Count, 0);
    EXPECT_EQ(S.connections().lv_Connections.Count(), 0);

    peer->write(Connect_Line.mid(10));
    EXPECT_EQ(Read_Exactly(*peer, OK_Line.size()), OK_Line);
    const QString key = Key_Of(*peer);
    ASSERT_TRUE(Wait_Until([&] { return Slot_Of(S, key) >= 0; }));
    const int slot = Slot_Of(S, key);
    EXPECT_EQ(S.connections().lv_Connections.Find(key), 1);
    EXPECT_EQ(S.connections().lv_Connections.Text(1), key);
    EXPECT_EQ(S.connections().lv_Connections.Sub(1, 1), "Incoming");
    EXPECT_EQ(S.connections().lv_Connections.Sub(1, 2), "Connected");
    EXPECT_EQ(S.connections().Incoming_Count, 1);
    const Sockets& r = S.connections().Rec(slot);
    EXPECT_EQ(r.Connection_Type, Type_Incoming);
    EXPECT_TRUE(r.Negotiated);
    EXPECT_TRUE(r.Sock_State);
    EXPECT_EQ(r.Sock_List_Key, key);
    EXPECT_EQ(r.Num_Buffed(), 0);
    EXPECT_EQ(S.Stats.Bytes_In(), 22);
    EXPECT_EQ(S.Stats.Bytes_Out(), 13);
}

TEST(Handshake, PingBehindTheConnectLineWaitsForTheNextArrival)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    auto peer = Dial(t.port);

    peer->write(Connect_Line + Ping());
    EXPECT_EQ(Read_Exactly(*peer, OK_Line.size()), OK_Line);
    ASSERT_TRUE(Wait_Until([&] { return Slot_Of(S, Key_Of(*peer)) >= 0; }));
    const int slot = Slot_Of(S, Key_Of(*peer));
    Pump(200);
    EXPECT_EQ(S.connections().Rec(slot).Num_Buffed(), 23);
    EXPECT_EQ(S.Stats.Init_In(), 0);
    EXPECT_EQ(peer->bytesAvailable(), 0);

    // The next arrival hands both pings to the processor: two pongs come back.
    peer->write(Ping());
    ASSERT_TRUE(Wait_Until([&] { return S.Stats.Init_In() == 2; }));
    const QByteArray pongs = Read_Exactly(*peer, 2 * 37);
    ASSERT_EQ(pongs.size(), 2 * 37);
    EXPECT_EQ(pongs[16], char(Fn_Pong));
    EXPECT_EQ(pongs[37 + 16], char(Fn_Pong));
    EXPECT_EQ(S.connections().Rec(slot).Num_Buffed(), 0);
}

TEST(Handshake, OutgoingConnectionWaitsForTheExactOkLine)
{
    struct Case {
        const char* name;
        QList<QByteArray> answer;
        bool connected;
    };
    const Case cases[] = {
        {"in one piece", {"GNUTELLA OK\n\n"}, true},         {"in two pieces", {"GNUTELLA OK\n", "\n"}, true},
        {"another answer", {"GNUTELLA NO\n\n"}, false},      {"lower case", {"gnutella ok\n\n"}, false},
        {"CR LF line ends", {"GNUTELLA OK\r\n\r\n"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Test_Servent t;
        Start_Listening(t);
        Servent& S = *t.s;
        QTcpServer server;
        QString key;
        auto far = Dialled_By(S, server, key);
        ASSERT_TRUE(far);
        EXPECT_EQ(Read_Exactly(*far, 22), Connect_Line);
        EXPECT_EQ(S.Stats.Bytes_Out(), 22);
        EXPECT_EQ(S.connections().lv_Connections.Sub(key, 1), "Outgoing");
        for (const QByteArray& piece : c.answer) {
            EXPECT_EQ(S.connections().lv_Connections.Sub(key, 2), "Connecting");
            Send(*far, piece, 100);
        }
        const Sockets& r = S.connections().Rec(Slot_Of(S, key));
        if (c.connected) {
            ASSERT_TRUE(Wait_Until([&] { return S.connections().lv_Connections.Sub(key, 2) == "Connected"; }));
            EXPECT_TRUE(r.Negotiated && r.Sock_State);
            // The new connection's first ping.
            const QByteArray ping = Read_Exactly(*far, 23);
            ASSERT_EQ(ping.size(), 23);
            EXPECT_EQ(ping[16], char(Fn_Ping));
        } else {
            Pump(150);
            EXPECT_EQ(S.connections().lv_Connections.Sub(key, 2), "Connecting");
            EXPECT_FALSE(r.Negotiated);
            EXPECT_EQ(S.connections().Outgoing_Count, 1);
        }
    }
}

TEST(Handshake, ConfiguredStringsAreUsedAtTheirFixedLength)
{
    Test_Servent A, B;
    Start_Listening(A);
    Start_Listening(B);
    for (Servent* s : {A.s.get(), B.s.get()}) {
        s->settings.connect_string = QStringLiteral("PRIVNET1");
        s->settings.connect_OK_string = QStringLiteral("PRIV OK");
    }
    const QByteArray padded = "PRIVNET1            \n\n";
    const QByteArray ok = "PRIV OK    \n\n";

    // Sent at full length.
    QTcpServer server;
    QString key;
    auto far = Dialled_By(*A.s, server, key);
    ASSERT_TRUE(far);
    EXPECT_EQ(Read_Exactly(*far, 22), padded);

    // Expected at full length: the short line and the standard line get no answer.
    for (const QByteArray& line : {QByteArray("PRIVNET1\n\n") + QByteArray(12, 'x'), Connect_Line}) {
        auto peer = Dial(A.port);
        Send(*peer, line, 150);
        EXPECT_EQ(peer->bytesAvailable(), 0) << line.constData();
    }
    auto peer = Dial(A.port);
    peer->write(padded);
    EXPECT_EQ(Read_Exactly(*peer, 13), ok);

    // Two servents with the same private strings connect.
    B.s->connections().Add_Connections_Text(A.Address());
    EXPECT_TRUE(Wait_Until([&] { return B.s->connections().lv_Connections.Sub(A.Address(), 2) == "Connected"; }));
    EXPECT_EQ(A.s->connections().Incoming_Count, 2);
}

TEST(Handshake, IncomingLimitReleasesTheConnectionWithoutAnAnswer)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    S.connection_controls().Set_txt_Incoming_Max(QStringLiteral("1"));

    std::unique_ptr<QTcpSocket> first;
    ASSERT_GE(Handshaken_Peer(t, first), 0);
    EXPECT_EQ(S.connections().Incoming_Count, 1);

    S.connection_controls().Set_txt_Incoming_Max(QStringLiteral("0"));
    for (int k = 0; k < 2; ++k) {
        auto refused = Dial(t.port);
        refused->write(Connect_Line);
        EXPECT_TRUE(Wait_Closed(*refused));
        EXPECT_EQ(refused->readAll(), QByteArray());
    }
    EXPECT_EQ(S.connections().Incoming_Count, 1);
    EXPECT_EQ(S.connections().lv_Connections.Count(), 1);
    // The refused connections' slots are free again.
    int free_slots = 0;
    for (int i = 0; i <= S.connections().Max_Sock; ++i)
        free_slots += S.connections().Rec(i).In_Use ? 0 : 1;
    EXPECT_EQ(free_slots, S.connections().Max_Sock);
}

TEST(Classification, GetRequestIsHandedOnOnceItsBlankLineArrived)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;

    // A request shorter than a connect line is answered all the same.
    auto peer = Dial(t.port);
    Send(*peer, "GET /abc HTTP/1.0\r\n\r\n", 150);
    EXPECT_TRUE(Wait_Until([&] { return peer->bytesAvailable() > 0; })) << "the short request was not answered";

    // Trickled a byte at a time, in any letter case, the first word and the blank
    // line split across arrivals.
    auto slow = Dial(t.port);
    const QByteArray request = "gEt /x HTTP/1.0\r\nUser-Agent: trickle\r\n\r\n";
    for (int k = 0; k + 1 < request.size(); ++k)
        Send(*slow, request.mid(k, 1), 3);
    Pump(100);
    const Sockets& q = S.connections().Rec(S.connections().Max_Sock);
    EXPECT_FALSE(q.Negotiated);
    EXPECT_EQ(slow->bytesAvailable(), 0);
    slow->write(request.right(1));
    EXPECT_TRUE(Wait_Until([&] { return slow->bytesAvailable() > 0; })) << "the trickled request was not answered";
}

TEST(Classification, GivLineIsLookedAtOnlyOnceALineFeedArrived)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    auto peer = Dial(t.port);
    Send(*peer, "GIV 0:0123456789ABCDEF0123456789ABCDEF/nothing.txt", 150);
    const Sockets& r = S.connections().Rec(S.connections().Max_Sock);
    EXPECT_EQ(r.Current, "Negotiate In");
    EXPECT_EQ(r.Connection_Type, Type_Incoming);
    peer->write("\n\n");
    EXPECT_TRUE(Wait_Until([&] { return r.Current != "Negotiate In"; }));
}

TEST(Classification, UnknownBytesStayWithoutAnAnswer)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    auto peer = Dial(t.port);
    Send(*peer, "HELLO THERE, THIS IS NO REQUEST AT ALL\n\n", 150);
    const Sockets& r = S.connections().Rec(S.connections().Max_Sock);
    EXPECT_EQ(r.Num_Buffed(), 40);
    EXPECT_FALSE(r.Negotiated);
    EXPECT_EQ(peer->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(peer->bytesAvailable(), 0);
}

// Before its handshake a connection's buffer is bounded by the limit; after
// it, by the framing of its descriptors. An accepted connection's limit is a
// head's worth: it holds that many bytes at most. Our own connection's buffer
// of highest index 500000 takes the next arrival, and one more ends it.
TEST(Overflow, UnfinishedHandshakeBufferTakesArrivalsUpToItsLimitOneMoreEndsIt)
{
    for (const qint16 type : {Type_Incoming, Type_Outgoing}) {
        SCOPED_TRACE(type);
        const qsizetype filled = type == Type_Incoming ? Sockets::Unfinished_Buffer_Limit - 1 : 500001;
        Test_Servent t;
        Start_Listening(t);
        Servent& S = *t.s;
        std::unique_ptr<QTcpSocket> far;
        QTcpServer server;
        QString key;
        if (type == Type_Incoming) {
            far = Dial(t.port);
            ASSERT_TRUE(Wait_Until(
                [&] { return S.connections().Max_Sock >= 0 && S.Socks.Is_Connected(S.connections().Max_Sock); }));
        } else {
            far = Dialled_By(S, server, key);
            ASSERT_TRUE(far);
            Read_Exactly(*far, 22);
        }
        Sockets& r = S.connections().Rec(S.connections().Max_Sock);
        r.Byters.assign(QByteArray(filled, 'x'));
        r.Buffer_Contains_Bytes = true;

        Send(*far, "y");
        ASSERT_TRUE(Wait_Until([&] { return r.Num_Buffed() == filled + 1; }));
        EXPECT_TRUE(r.In_Use);

        Send(*far, "z");
        EXPECT_TRUE(Wait_Closed(*far));
        EXPECT_FALSE(r.In_Use);
        EXPECT_EQ(r.Num_Buffed(), 0);
        EXPECT_FALSE(S.connections().lv_Connections.Contains(key));
        EXPECT_EQ(S.connections().Incoming_Count, 0);
        EXPECT_EQ(S.connections().Outgoing_Count, 0);
    }
}

TEST(Overflow, UnclassifiedFloodEndsTheConnectionWithoutTouchingTheCounters)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    std::unique_ptr<QTcpSocket> peer;
    ASSERT_GE(Handshaken_Peer(t, peer), 0);

    // No connect line, no GET, no GIV: only the buffer limit ends it.
    auto flood = Dial(t.port);
    const QByteArray chunk(50000, 'x');
    for (int k = 0; k < 12 && flood->state() == QAbstractSocket::ConnectedState; ++k)
        Send(*flood, chunk, 20);
    EXPECT_TRUE(Wait_Closed(*flood));
    EXPECT_EQ(S.connections().Incoming_Count, 1);
    EXPECT_EQ(S.connections().lv_Connections.Count(), 1);
    EXPECT_EQ(peer->state(), QAbstractSocket::ConnectedState);
}
