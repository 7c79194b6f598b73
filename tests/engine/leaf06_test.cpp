// The servent as a 0.6 leaf over real loopback sockets: a raw ultrapeer that
// speaks the bytes captured from a real one (handshake blocks, its compressed
// stream, its hit, query, pong and BYE), refusals and the fall-back to 0.4,
// and the answer to a 0.6 hello dialled to us.
#include "ultrapeer06.h"

#include "library/urn.h"
#include "protocol/bye.h"
#include "protocol/hit06.h"
#include "protocol/wire_message.h"
#include "transfers/download_source.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTcpServer>

using namespace qv;
using namespace qv::test;

namespace {

QByteArray Ten_Bytes_Of(char c)
{
    return QByteArray(10, c);
}

// A servent sharing "zeta omega.txt", linked as a leaf to a raw ultrapeer.
class Linked_Leaf : public ::testing::Test {
protected:
    QTemporaryDir share;
    std::unique_ptr<Test_Servent> leaf;
    Raw_Ultrapeer up;
    Servent& S() { return *leaf->s; }
    void SetUp() override
    {
        Write_All(share.filePath("zeta omega.txt"), Ten_Bytes_Of('z'));
        leaf = std::make_unique<Test_Servent>(Leaf_Settings(share.path()));
        leaf->Start();
        Link_Up(*leaf, up);
    }
};

} // namespace

TEST(Leaf06, HelloAnswerAndCompressedLinkWithTheRoutingTable)
{
    QTemporaryDir share;
    Write_All(share.filePath("zeta omega.txt"), Ten_Bytes_Of('z'));
    Test_Servent t(Leaf_Settings(share.path()));
    t.Start();
    // The file hashed first: a hash that ended after the link came up would
    // send one more table than this test counts.
    ASSERT_TRUE(Wait_Until([&] { return !t.s->Hashes.Busy(); }));
    Raw_Ultrapeer up;
    up.Dialled_By(*t.s);
    const std::optional<Handshake_Block> hello = up.Read_Block();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->Start_Line, "GNUTELLA CONNECT/0.6");
    EXPECT_EQ(hello->Value("User-Agent"), "Quorvane/" + Version_Text().toLatin1());
    EXPECT_EQ(hello->Value("X-Ultrapeer"), "False");
    EXPECT_EQ(hello->Value("Accept-Encoding"), "deflate");
    EXPECT_EQ(hello->Value("X-Query-Routing"), "0.1");
    EXPECT_EQ(hello->Value("Listen-IP"), t.Address().toLatin1());
    EXPECT_FALSE(hello->Has("Vendor-Message")); // we answer none

    up.Send(captured::Ultrapeer_Ok);
    ASSERT_TRUE(up.Read_Block());
    up.compressed = true;
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*t.s, up.key) != nullptr; }));
    EXPECT_EQ(t.s->connections().lv_Connections.Sub(up.key, 1).left(28), "0.6 leaf (gtk-gnutella/1.2.3");
    EXPECT_TRUE(t.s->connections().Status_Report().contains("User-Agent: gtk-gnutella/1.2.3"));

    // RESET then PATCH of a table that holds the shared file's keywords.
    const std::optional<Message06> reset = up.Next(Fn_Route_Table);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->payload.at(0), 0);
    EXPECT_EQ(reset->ttl, 1);
    const std::optional<Message06> patch = up.Next(Fn_Route_Table);
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->payload.at(0), 1);

    // Its captured stream (vendor messages, a hit for a query we never sent)
    // is framed through the inflater, skipped and routed nowhere; the link stays.
    up.far->write(captured::Stream_Compressed);
    ASSERT_TRUE(Wait_Until([&] { return t.s->Stats.Skipped_Count() >= 2; }));
    Pump(100);
    EXPECT_TRUE(Peer_Up(*t.s, up.key));
    EXPECT_EQ(t.s->Stats.Hits_In(), 1);

    // A rescan that adds a file sends the table again; one that changes nothing does not.
    Write_All(share.filePath("kappa.txt"), Ten_Bytes_Of('k'));
    // Once the new file is hashed, the table goes out once more, with its urn.
    t.s->Scan_Files();
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(up.Next(Fn_Route_Table)) << k;
    ASSERT_TRUE(Wait_Until([&] { return !t.s->Hashes.Busy(); }));
    t.s->Scan_Files();
    EXPECT_FALSE(up.Next(Fn_Route_Table, 500));
}

TEST_F(Linked_Leaf, SearchGoesOutInTheFlagsFormAndTheRealHitIsListed)
{
    S().searches().Set_txt_Search(0, QStringLiteral("lab alpha"));
    S().searches().Do_Search(0);
    const std::optional<Message06> query = up.Next(Fn_Query);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->payload.left(2), QByteArray::fromHex("8000"));
    EXPECT_EQ(query->payload.mid(2, 10), QByteArray("lab alpha\0", 10));
    EXPECT_LE(query->ttl, 4); // its X-Max-TTL

    up.Send(Wire_Message(Fn_Query_Hit, 6, captured::Hit_Payload, query->guid));
    ASSERT_TRUE(Wait_Until([&] { return S().searches().lv_Search[0].Count() == 1; }));
    EXPECT_EQ(S().searches().lv_Search[0].Text(1), "lab alpha song.mp3");
    EXPECT_EQ(S().searches().lv_Search[0].Sub(1, 2).trimmed(), "3,000");
    EXPECT_TRUE(S().searches().lv_Search[0].Sub(1, 4).startsWith("127.0.0.1:6350:1:85DB3102B1953856FE20AE578EDEEF26:"));
}

TEST_F(Linked_Leaf, HitsOfOneContentFromSeveralServentsAreOneRowThatCountsThem)
{
    S().searches().Set_txt_Search(0, QStringLiteral("lab alpha"));
    S().searches().Do_Search(0);
    const std::optional<Message06> query = up.Next(Fn_Query);
    ASSERT_TRUE(query);
    const ListTable& list = S().searches().lv_Search[0];
    up.Send(Wire_Message(Fn_Query_Hit, 6, captured::Hit_Payload, query->guid));
    ASSERT_TRUE(Wait_Until([&] { return list.Count() == 1; }));
    const QByteArray sha1 = "BNAZWD2C6NAPYURILNRX35DBE4XHDG3Q";
    // A servent of today that named the content: asked in HTTP/1.1, by content.
    EXPECT_TRUE(list.Sub(1, 4).endsWith(";http11;sha1=" + sha1)) << list.Sub(1, 4).toStdString();
    EXPECT_EQ(list.Sub(1, Col_Sources).trimmed(), "1");

    // The same content at two more servents (one of them twice, one under
    // another name), and another content.
    const auto other_hit = [&](const char* servent_hex, uint32_t index, const QByteArray& name, const QByteArray& urn) {
        const Built_Hit hit =
            Build_Hit06({0x0A000005, 6346}, 100, {{index, 3000, name, urn}}, {}, QByteArray::fromHex(servent_hex));
        up.Send(Wire_Message(Fn_Query_Hit, 6, hit.Payload, query->guid));
    };
    other_hit("11111111111111111111111111111111", 4, "alpha copy.mp3", "urn:sha1:" + sha1);
    other_hit("22222222222222222222222222222222", 9, "lab alpha song.mp3", "urn:sha1:" + sha1);
    other_hit("11111111111111111111111111111111", 4, "alpha copy.mp3", "urn:sha1:" + sha1);
    other_hit("33333333333333333333333333333333", 2, "lab alpha song.mp3", "urn:sha1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    ASSERT_TRUE(Wait_Until([&] { return list.Count() == 2 && S().Stats.Hits_In() >= 5; }));
    const int row = list.Find(QStringLiteral("urn:sha1:") + sha1);
    ASSERT_NE(row, 0);
    EXPECT_EQ(list.Text(row), "lab alpha song.mp3"); // the first name it was found under
    EXPECT_EQ(list.Sub(row, Col_Sources).trimmed(), "3");
    const QStringList more = list.Sub(row, Col_More_Sources).split(u'\n');
    ASSERT_EQ(more.size(), 2);
    EXPECT_TRUE(more[0].startsWith("10.0.0.5:6346:4:11111111111111111111111111111111:")) << more[0].toStdString();
    EXPECT_TRUE(more[1].startsWith("10.0.0.5:6346:9:22222222222222222222222222222222:")) << more[1].toStdString();
    EXPECT_EQ(list.Sub(3 - row, Col_Sources).trimmed(), "1");
}

TEST_F(Linked_Leaf, RoutedQueriesAreAnsweredWithOurTrailerWhateverTheirTtl)
{
    QByteArray servent_id;
    for (uint8_t ttl : {uint8_t(3), uint8_t(1)}) {
        const QByteArray guid = New_Message_Guid();
        QByteArray query = Wire_Message(Fn_Query, ttl, captured::Relayed_Query_Payload, guid);
        query[Hops_At] = 1;
        up.Send(query);
        const std::optional<Message06> hit = up.Next(Fn_Query_Hit);
        ASSERT_TRUE(hit) << int(ttl);
        EXPECT_EQ(hit->guid, guid);
        const Hit_Reading read = Read_Hit06(hit->payload);
        ASSERT_TRUE(read.Ok) << read.Reason.toStdString();
        ASSERT_EQ(read.Hit.Results.size(), 1);
        EXPECT_EQ(read.Hit.Results[0].Name, "zeta omega.txt");
        EXPECT_EQ(read.Hit.Results[0].Size, 10u);
        ASSERT_TRUE(read.Hit.Trailer);
        EXPECT_EQ(read.Hit.Trailer->Vendor, "QRVN");
        EXPECT_EQ(read.Hit.Host.Text(), leaf->Address());
        EXPECT_EQ(read.Hit.Servent_Id, Text_To_ID(S().settings.clientid128));
        if (!servent_id.isEmpty()) {
            EXPECT_EQ(read.Hit.Servent_Id, servent_id);
        }
        servent_id = read.Hit.Servent_Id;
    }
    // Nothing that came from the ultrapeer is relayed back to it.
    EXPECT_FALSE(up.Next(Fn_Query, 300));
}

TEST_F(Linked_Leaf, HitsCarryTheUrnAndAQueryByUrnFindsTheFile)
{
    ASSERT_TRUE(Wait_Until([&] { return !S().Hashes.Busy() && S().Hashes.Known() == 1; }));
    const QByteArray urn =
        Sha1_Urn(*Sha1_Digest::From_Bytes(QCryptographicHash::hash(Ten_Bytes_Of('z'), QCryptographicHash::Sha1)));
    const auto hit_for = [&](const QByteArray& payload) -> std::optional<Hit06_Result> {
        QByteArray query = Wire_Message(Fn_Query, 3, payload, New_Message_Guid());
        query[Hops_At] = 1;
        up.Send(query);
        const std::optional<Message06> hit = up.Next(Fn_Query_Hit);
        if (!hit)
            return std::nullopt;
        const Hit_Reading read = Read_Hit06(hit->payload);
        if (!read.Ok || read.Hit.Results.size() != 1)
            return std::nullopt;
        return read.Hit.Results[0];
    };
    // By its words ("zeta omega"): the hit names the file's content.
    const auto by_words = hit_for(captured::Relayed_Query_Payload);
    ASSERT_TRUE(by_words);
    EXPECT_EQ(by_words->Extensions.Urns, QList<QByteArray>{urn});

    // By its content alone, whatever the text says.
    const auto by_urn = hit_for(QByteArray("\x80\x00nothing like it\0", 18) + urn + '\0');
    ASSERT_TRUE(by_urn);
    EXPECT_EQ(by_urn->Name, "zeta omega.txt");
    EXPECT_EQ(by_urn->Extensions.Urns, QList<QByteArray>{urn});

    // A content we do not share finds nothing, and is not answered by its words either.
    const QByteArray other = Sha1_Urn(*Sha1_Digest::From_Bytes(QByteArray(20, 'x')));
    EXPECT_FALSE(hit_for(QByteArray("\x80\x00zeta\0", 7) + other + '\0'));
}

// A push of a servent of today carries a GGEP block after its 26 bytes: it
// is read by its fixed fields, and the GIV line goes out as for any push.
TEST_F(Linked_Leaf, APushWithGgepAfterItsFieldsIsAnsweredWithTheGivLine)
{
    QTcpServer requester;
    ASSERT_TRUE(requester.listen(QHostAddress::LocalHost, 0));
    S().uploads().Set_txt_MaxUL(QStringLiteral("4"));
    const Shared_File* file = S().Library.Item(1);
    ASSERT_NE(file, nullptr);
    QByteArray payload = Text_To_ID(S().settings.clientid128);
    payload.append(10, '\0');
    write_u32_le(payload, 16, 1);
    payload.replace(20, 4, QByteArray("\x7f\x00\x00\x01", 4));
    write_u16_le(payload, 24, uint32_t(requester.serverPort()));
    payload += QByteArray("\xc3\x83TLS\x40", 6); // GGEP: one extension, "TLS", no data
    up.Send(Wire_Message(Fn_Push, 3, payload));

    ASSERT_TRUE(Wait_Until([&] { return requester.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> giv(requester.nextPendingConnection());
    giv->setParent(nullptr);
    QByteArray line;
    Wait_Until([&] {
        line += giv->readAll();
        return line.endsWith("\n\n");
    });
    EXPECT_EQ(line, "GIV 1:" + S().settings.clientid128.toLatin1() + '/' + file->File_Name.toUtf8() + "\n\n");
    EXPECT_EQ(S().Stats.Dropped_Count(), 0);
    EXPECT_TRUE(Peer_Up(S(), up.key));
}

TEST_F(Linked_Leaf, AlivePingIsAnsweredGgepPongTakenAndByeEndsTheLink)
{
    // Our own ping, then its pong with GGEP after the 14 bytes: framed whole.
    const std::optional<Message06> our_ping = up.Next(Fn_Ping);
    ASSERT_TRUE(our_ping);
    up.Send(Wire_Message(Fn_Pong, 1, captured::Pong_Payload, our_ping->guid));
    ASSERT_TRUE(Wait_Until([&] { return S().Stats.Online_Hosts() == 1; }));
    EXPECT_EQ(S().Stats.Dropped_Count(), 0);

    // An alive ping is answered with a pong carrying its ID, sent no
    // further than the ping came.
    const QByteArray ping_guid = New_Message_Guid();
    up.Send(Wire_Message(Fn_Ping, 1, {}, ping_guid));
    const std::optional<Message06> pong = up.Next(Fn_Pong);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->guid, ping_guid);
    EXPECT_EQ(pong->ttl, 1);
    EXPECT_EQ(pong->hops, 0);

    up.Send(Wire_Message(Fn_Bye, 1, captured::Bye_Payload));
    ASSERT_TRUE(Wait_Closed(*up.far));
    EXPECT_EQ(S().connections().lv_Connections.Sub(up.key, 2), "Bye 406 No reply to alive pings");
    EXPECT_EQ(S().connections().Outgoing_Count, 0);
    EXPECT_EQ(Peer_Up(S(), up.key), nullptr);
}

TEST(Leaf06, BrokenStreamsEndTheLinkWithTheirReason)
{
    struct Case {
        const char* name;
        QByteArray bytes; // sent as they are, after the handshake
        const char* status_start;
    };
    Deflater z;
    QByteArray long_header = Wire_Message(Fn_Vendor, 1, {});
    write_u32_le(long_header.data() + Length_At, 1 << 24);
    const Case cases[] = {
        {"not deflate", QByteArray(64, 'x'), "Compressed stream: "},
        {"a length no message has", z.Compress(long_header), "Message too long: 16777216"},
    };
    for (const Case& c : cases) {
        Test_Servent t(Leaf_Settings());
        t.Start();
        Raw_Ultrapeer up;
        Link_Up(t, up);
        up.far->write(c.bytes);
        ASSERT_TRUE(Wait_Closed(*up.far)) << c.name;
        EXPECT_TRUE(t.s->connections().lv_Connections.Sub(up.key, 2).startsWith(c.status_start))
            << c.name << ": " << t.s->connections().lv_Connections.Sub(up.key, 2).toStdString();
        EXPECT_EQ(t.s->connections().Outgoing_Count, 0) << c.name;
    }
}

TEST(Leaf06, RefusalIsShownAndItsTryHostsAreCaught)
{
    Test_Servent t(Leaf_Settings());
    t.Start();
    struct Case {
        QByteArray reply;
        const char* status;
    };
    const Case cases[] = {
        {captured::Refused_Uncompressed, "Refused: 403 Compressed connection preferred"},
        {"GNUTELLA/0.6 503 Full\r\nX-Ultrapeer: True\r\nX-Try-Ultrapeers: 1.2.3.4:6346,5.6.7.8:6347 "
         "2026-01-02T03:04Z,bad\r\n\r\n",
         "Refused: 503 Full"},
    };
    for (const Case& c : cases) {
        Raw_Ultrapeer up;
        up.Dialled_By(*t.s);
        ASSERT_TRUE(up.Read_Block());
        up.Send(c.reply);
        ASSERT_TRUE(Wait_Closed(*up.far)) << c.status;
        EXPECT_EQ(t.s->connections().lv_Connections.Sub(up.key, 2), c.status);
        EXPECT_EQ(t.s->connections().Outgoing_Count, 0);
    }
    EXPECT_NE(t.s->catcher().lv_Host_Catcher.Find("1.2.3.4:6346"), 0);
    EXPECT_NE(t.s->catcher().lv_Host_Catcher.Find("5.6.7.8:6347"), 0);
}

TEST(Leaf06, HostThatKnowsOnly04IsDialledAgainWithTheSeedBytes)
{
    // Closed without a byte, or answered the 0.4 way: dialled again at once with
    // "GNUTELLA CONNECT/0.4", and so from then on.
    for (const QByteArray& answer : {QByteArray(), OK_Line}) {
        Test_Servent t(Leaf_Settings());
        t.Start();
        Raw_Ultrapeer up;
        up.Dialled_By(*t.s);
        ASSERT_TRUE(up.Read_Block());
        if (answer.isEmpty()) {
            up.far->close();
        } else {
            up.Send(answer);
        }
        up.Accept_Again();
        EXPECT_EQ(Read_Exactly(*up.far, Connect_Line.size()), Connect_Line);
        up.Send(OK_Line);
        ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*t.s, up.key) != nullptr; }));
        EXPECT_EQ(t.s->connections().lv_Connections.Sub(up.key, 1), "Outgoing");
        t.s->connections().Remove_Connection(up.key);
        t.s->connections().Add_Connections_Text(up.key);
        up.Accept_Again();
        EXPECT_EQ(Read_Exactly(*up.far, Connect_Line.size()), Connect_Line);
    }
}

TEST(Leaf06, TwoOfUsLinkThe04WayAfterTheLeafRefusal)
{
    Test_Servent a(Leaf_Settings()), b(Leaf_Settings());
    Start_Listening(a);
    Start_Listening(b);
    b.s->connections().Add_Connections_Text(a.Address());
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*b.s, a.Address()) != nullptr; }));
    EXPECT_FALSE(Peer_Up(*b.s, a.Address())->Link06.Up);
    EXPECT_EQ(a.s->connections().Incoming_Count, 1);
}

TEST(Leaf06, IncomingHelloIsRefusedWith503AndOurUltrapeers)
{
    Test_Servent t(Leaf_Settings());
    Start_Listening(t);
    t.s->catcher().lv_Host_Catcher.Add_End("1.2.3.4:6346", "1.2.3.4:6346");
    auto peer = Dial(t.port);
    // In two pieces: the answer waits for the whole block.
    const qsizetype half = captured::Ultrapeer_Connect.size() / 2;
    Send(*peer, captured::Ultrapeer_Connect.left(half), 150);
    EXPECT_EQ(peer->bytesAvailable(), 0);
    peer->write(captured::Ultrapeer_Connect.mid(half));
    ASSERT_TRUE(Wait_Closed(*peer));
    const Handshake_Reading reply = Read_Handshake(peer->readAll());
    ASSERT_EQ(reply.Outcome, Handshake_Outcome::Complete);
    EXPECT_TRUE(reply.Block.Start_Line.startsWith("GNUTELLA/0.6 503 "));
    EXPECT_EQ(reply.Block.Value("X-Ultrapeer"), "False");
    EXPECT_EQ(reply.Block.Value("X-Try-Ultrapeers"), "1.2.3.4:6346");
    EXPECT_EQ(t.s->connections().Incoming_Count, 0);
    EXPECT_EQ(t.s->connections().lv_Connections.Count(), 0);
}

// A compressed link whose reader stops reading: once the queue is full whole
// messages are given up before the deflater sees them, so every message
// that does arrive inflates cleanly, and the stream still carries the
// answers that follow once the reader reads again.
TEST(Leaf06, FullQueueOfACompressedLinkDropsWholeMessages)
{
    QTemporaryDir share;
    // Long names that hardly compress, more than deflate's window in one
    // answer, so that the link's queue fills after a few hundred answers.
    QRandomGenerator random(7);
    for (int k = 0; k < 250; ++k) {
        QString name = QStringLiteral("flood %1 ").arg(k);
        while (name.size() < 230)
            name += QChar(u'a' + char16_t(random.bounded(26)));
        Write_All(share.filePath(name + ".txt"), Ten_Bytes_Of('f'));
    }
    QMap<QString, QString> settings = Leaf_Settings(share.path());
    settings["num_results"] = "255";
    Test_Servent t(settings);
    t.Start();
    ASSERT_TRUE(Wait_Until([&] { return !t.s->Hashes.Busy(); }, 20000));
    Raw_Ultrapeer up;
    Link_Up(t, up);
    up.far->setReadBufferSize(4096);
    const Sockets* link = Peer_Up(*t.s, up.key);
    ASSERT_TRUE(link);

    // Two texts in turn: no run of equal queries to ban.
    int sent = 0;
    const auto ask = [&] {
        QByteArray payload("\x80\x00", 2);
        payload += (sent % 2 ? "FLOOD" : "flood");
        payload += '\0';
        QByteArray query = Wire_Message(Fn_Query, 3, payload, New_Message_Guid());
        query[Hops_At] = 1;
        up.Send(query);
        ++sent;
    };
    while (link->Link06.Flow_Dropped < 3 && sent < 2000) {
        ask();
        Pump(5);
        link = Peer_Up(*t.s, up.key);
        ASSERT_TRUE(link);
    }
    ASSERT_GE(link->Link06.Flow_Dropped, 3) << sent;

    // The reader reads again: every message inflates and is a whole hit.
    up.far->setReadBufferSize(0);
    int hits = 0;
    const auto read_all = [&](int quiet_ms) {
        qint64 seen = -1;
        while (seen != up.in.Total_In()) {
            seen = up.in.Total_In();
            Pump(quiet_ms);
            up.raw += up.far->readAll();
            up.in.Feed(up.raw);
            up.raw.clear();
            while (up.in.Take(up.plain, 1 << 20) && up.in.Output_Waiting()) {
            }
            while (up.plain.size() >= Header_Size) {
                const auto* h = reinterpret_cast<const unsigned char*>(up.plain.constData());
                const qsizetype length = read_u32_le(h + Length_At);
                if (up.plain.size() < Header_Size + length)
                    break;
                if (h[Function_At] == Fn_Query_Hit) {
                    const Hit_Reading read = Read_Hit06(up.plain.mid(Header_Size, length));
                    EXPECT_TRUE(read.Ok) << read.Reason.toStdString();
                    ++hits;
                }
                up.plain.remove(0, Header_Size + length);
            }
        }
    };
    read_all(300);
    ASSERT_FALSE(up.in.Corrupt()) << up.in.Error().toStdString();
    EXPECT_GT(hits, 0);
    EXPECT_TRUE(Peer_Up(*t.s, up.key));

    // The stream goes on: the next answer arrives whole.
    const QByteArray guid = New_Message_Guid();
    up.Send(Wire_Message(Fn_Query, 3, QByteArray("\x80\x00" "flood 7 \0", 11), guid));
    const std::optional<Message06> last = up.Next(Fn_Query_Hit);
    ASSERT_TRUE(last);
    EXPECT_FALSE(up.in.Corrupt()) << up.in.Error().toStdString();
    EXPECT_EQ(last->guid, guid);
    EXPECT_TRUE(Read_Hit06(last->payload).Ok);
}

// Through an ultrapeer the same popular search comes from many users, each
// with its own message ID: every one is answered, however many arrive in a
// row. Only a message ID seen before is a repeat.
TEST_F(Linked_Leaf, EqualSearchesOfManyUsersAreAllAnswered)
{
    QByteArray first_guid;
    for (int k = 0; k < 6; ++k) {
        const QByteArray guid = New_Message_Guid();
        if (k == 0)
            first_guid = guid;
        QByteArray query = Wire_Message(Fn_Query, 3, captured::Relayed_Query_Payload, guid);
        query[Hops_At] = 2;
        up.Send(query);
        const std::optional<Message06> hit = up.Next(Fn_Query_Hit);
        ASSERT_TRUE(hit) << k;
        EXPECT_EQ(hit->guid, guid);
    }
    EXPECT_EQ(S().Stats.Blocked_Count(), 0);
    QByteArray again = Wire_Message(Fn_Query, 3, captured::Relayed_Query_Payload, first_guid);
    again[Hops_At] = 2;
    up.Send(again);
    EXPECT_FALSE(up.Next(Fn_Query_Hit, 500));
}

// Our trailer tells the truth: we say we cannot take connections until one
// has come in, and busy while no upload slot is free.
TEST_F(Linked_Leaf, OurTrailerSaysWhetherWeAreReachableAndBusy)
{
    const auto flags = [&] {
        QByteArray query = Wire_Message(Fn_Query, 3, captured::Relayed_Query_Payload, New_Message_Guid());
        query[Hops_At] = 1;
        up.Send(query);
        const std::optional<Message06> hit = up.Next(Fn_Query_Hit);
        EXPECT_TRUE(hit);
        const Hit_Reading read = hit ? Read_Hit06(hit->payload) : Hit_Reading{};
        EXPECT_TRUE(read.Ok && read.Hit.Trailer);
        return read.Ok && read.Hit.Trailer ? Source_Flags_Of(read.Hit.Trailer) : Source_Flags{};
    };
    // We dialled the ultrapeer; nobody has reached us yet.
    Source_Flags now = flags();
    EXPECT_TRUE(now.Firewalled);
    EXPECT_FALSE(now.Busy);

    // A connection comes in (it need not stay).
    {
        const std::unique_ptr<QTcpSocket> caller = Dial(leaf->s->Socks.Local_Port());
        ASSERT_TRUE(Wait_Until([&] { return S().connections().Had_Incoming; }));
    }
    S().uploads().Set_Paused(true);
    now = flags();
    EXPECT_FALSE(now.Firewalled);
    EXPECT_TRUE(now.Busy);
    S().uploads().Set_Paused(false);
    EXPECT_FALSE(flags().Busy);
}

// A host that takes the connection and never answers our hello is closed
// once the deadline has passed, with its reason shown and counted.
TEST(Leaf06, SilentHostIsClosedAtTheHelloDeadline)
{
    Test_Servent t(Leaf_Settings());
    t.Start();
    t.s->connections().Hello06_Deadline_Ms = 300;
    QTcpServer silent;
    Listen_Dialable(silent);
    const QString key = QStringLiteral("127.0.0.1:") + QString::number(silent.serverPort());
    t.s->connections().Add_Connections_Text(key);
    ASSERT_TRUE(Wait_Until([&] { return silent.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> far(silent.nextPendingConnection());
    far->setParent(nullptr);
    // The hello arrives and is left unanswered.
    ASSERT_TRUE(Wait_Until([&] { return far->bytesAvailable() > 0; }));
    ASSERT_TRUE(Wait_Until(
        [&] {
            t.s->tmr_Update_Timer();
            return t.s->connections().Hello06_Timeouts == 1;
        },
        10000));
    EXPECT_EQ(t.s->connections().lv_Connections.Sub(key, 2), "Timed out at the 0.6 hello");
    EXPECT_EQ(t.s->connections().Outgoing_Count, 0);
    EXPECT_TRUE(Wait_Closed(*far));
}
