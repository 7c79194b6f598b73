// An ultrapeer that dials us: taken as our ultrapeer while it and the links
// we dial are fewer than the keep-up number, refused with 503 and the
// ultrapeers we know otherwise; a leaf's hello always refused; and the 0.4
// hello answered as it always was.
#include "ultrapeer06.h"

#include "protocol/hit06.h"
#include "protocol/wire_message.h"

using namespace qv;
using namespace qv::test;

namespace {

const QByteArray Final_Ok = "GNUTELLA/0.6 200 OK\r\nContent-Encoding: deflate\r\n\r\n";

// A hello of an ultrapeer listening at the given port.
QByteArray Ultrapeer_Hello(int port)
{
    QByteArray hello = captured::Ultrapeer_Connect;
    return hello.replace("Node: 127.0.0.1:6350", "Node: 127.0.0.1:" + QByteArray::number(port));
}

// A leaf servent sharing "zeta omega.txt" that keeps one link up, and listens.
class Dialled_Leaf : public ::testing::Test {
protected:
    QTemporaryDir share;
    std::unique_ptr<Test_Servent> leaf;
    Servent& S() { return *leaf->s; }
    void SetUp() override
    {
        Write_All(share.filePath("zeta omega.txt"), QByteArray(10, 'z'));
        QMap<QString, QString> settings = Leaf_Settings(share.path());
        settings["keepupnet"] = "1";
        leaf = std::make_unique<Test_Servent>(settings);
        Start_Listening(*leaf);
    }
    // An ultrapeer dials the leaf and sends its hello; its answer is read.
    std::optional<Handshake_Block> Hello_From(Raw_Ultrapeer& up, const QByteArray& hello)
    {
        up.Dial_Servent(leaf->port);
        up.far->write(hello);
        return up.Read_Block();
    }
};

} // namespace

TEST_F(Dialled_Leaf, AnUltrapeerDiallingUsBecomesOurUltrapeer)
{
    Raw_Ultrapeer up;
    const std::optional<Handshake_Block> answer = Hello_From(up, Ultrapeer_Hello(6350));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Start_Line, "GNUTELLA/0.6 200 OK");
    EXPECT_EQ(answer->Value("User-Agent"), "Quorvane/" + Version_Text().toLatin1());
    EXPECT_EQ(answer->Value("X-Ultrapeer"), "False");
    EXPECT_EQ(answer->Value("Content-Encoding"), "deflate");
    EXPECT_EQ(answer->Value("Listen-IP"), leaf->Address().toLatin1());
    // Nothing is counted before its own 200.
    EXPECT_EQ(S().connections().Incoming_Count, 0);

    up.far->write(Final_Ok);
    up.compressed = true;
    up.key = Key_Of(*up.far);
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(S(), up.key) != nullptr; }));
    EXPECT_TRUE(S().connections().lv_Connections.Sub(up.key, 1).startsWith("0.6 leaf (gtk-gnutella/1.2.3"));
    EXPECT_EQ(S().connections().Incoming_Count, 1);
    EXPECT_EQ(S().connections().Ultrapeers_In, 1);

    // The link works as one we dialled: our table, an alive ping answered, a
    // routed query answered with our hit.
    const std::optional<Message06> reset = up.Next(Fn_Route_Table);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->payload.at(0), 0);
    const QByteArray ping_guid = New_Message_Guid();
    up.Send(Wire_Message(Fn_Ping, 1, {}, ping_guid));
    const std::optional<Message06> pong = up.Next(Fn_Pong);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->guid, ping_guid);
    QByteArray query = Wire_Message(Fn_Query, 1, captured::Relayed_Query_Payload, New_Message_Guid());
    query[Hops_At] = 1;
    up.Send(query);
    const std::optional<Message06> hit = up.Next(Fn_Query_Hit);
    ASSERT_TRUE(hit);
    const Hit_Reading read = Read_Hit06(hit->payload);
    ASSERT_TRUE(read.Ok) << read.Reason.toStdString();
    ASSERT_EQ(read.Hit.Results.size(), 1);
    EXPECT_EQ(read.Hit.Results[0].Name, "zeta omega.txt");

    // The keep-up number is reached: the catcher is not dialled.
    S().catcher().lv_Host_Catcher.Add_End("1.2.3.4:6346", "1.2.3.4:6346");
    S().tmr_Update_Timer();
    EXPECT_EQ(S().connections().Outgoing_Count, 0);
    EXPECT_NE(S().catcher().lv_Host_Catcher.Find("1.2.3.4:6346"), 0);
    S().catcher().lv_Host_Catcher.Clear();

    // The 0.4 hello is answered as ever, byte for byte.
    auto old_peer = Dial(leaf->port);
    old_peer->write(Connect_Line);
    EXPECT_EQ(Read_Exactly(*old_peer, OK_Line.size()), OK_Line);
    Pump(100);
    EXPECT_EQ(old_peer->bytesAvailable(), 0);
}

TEST_F(Dialled_Leaf, OthersAreRefusedWith503AndOurUltrapeer)
{
    Raw_Ultrapeer first;
    ASSERT_TRUE(Hello_From(first, Ultrapeer_Hello(6350)));
    first.far->write(Final_Ok);
    first.compressed = true;
    first.key = Key_Of(*first.far);
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(S(), first.key) != nullptr; }));

    struct Case {
        const char* name;
        QByteArray hello;
        const char* start_line;
    };
    QByteArray leaf_hello = captured::Ultrapeer_Connect;
    leaf_hello.replace("X-Ultrapeer: True", "X-Ultrapeer: False");
    const Case cases[] = {
        {"a second ultrapeer", Ultrapeer_Hello(6351), "GNUTELLA/0.6 503 Enough ultrapeers"},
        {"a leaf", leaf_hello, "GNUTELLA/0.6 503 We are a leaf"},
    };
    for (const Case& c : cases) {
        Raw_Ultrapeer other;
        const std::optional<Handshake_Block> answer = Hello_From(other, c.hello);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->Start_Line, c.start_line) << c.name;
        // The one we are linked to, where it listens (not the port it dialled from).
        EXPECT_EQ(answer->Value("X-Try-Ultrapeers"), "127.0.0.1:6350") << c.name;
        EXPECT_TRUE(Wait_Closed(*other.far)) << c.name;
    }
    EXPECT_EQ(S().connections().Incoming_Count, 1);

    // Once it is gone, its place is free again.
    first.Send(Wire_Message(Fn_Bye, 1, captured::Bye_Payload));
    ASSERT_TRUE(Wait_Closed(*first.far));
    EXPECT_EQ(S().connections().Ultrapeers_In, 0);
    EXPECT_EQ(S().connections().Incoming_Count, 0);
    Raw_Ultrapeer next;
    const std::optional<Handshake_Block> answer = Hello_From(next, Ultrapeer_Hello(6352));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Start_Line, "GNUTELLA/0.6 200 OK");
}

TEST_F(Dialled_Leaf, AnUltrapeerThatDoesNotConfirmIsNotLinked)
{
    const QByteArray answers[] = {
        "GNUTELLA/0.6 503 Changed my mind\r\n\r\n", "GNUTELLA OK\n\n",
        QByteArray(2000, 'x') + "\r\n\r\n", // a line past the limit
    };
    for (const QByteArray& final_answer : answers) {
        Raw_Ultrapeer up;
        ASSERT_TRUE(Hello_From(up, Ultrapeer_Hello(6350)));
        up.far->write(final_answer);
        EXPECT_TRUE(Wait_Closed(*up.far)) << final_answer.left(30).constData();
        EXPECT_EQ(S().connections().lv_Connections.Count(), 0);
        EXPECT_EQ(S().connections().Incoming_Count, 0);
        EXPECT_EQ(S().connections().Ultrapeers_In, 0);
    }
}
