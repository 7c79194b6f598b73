// Pings, queries and pushes this servent originates, byte for byte as they
// leave on the peer connections.
#include "loopback_slots.h"

#include "core/text_numbers.h"

using namespace qv;
using namespace qv::test;

namespace {

const QString Servent_Id = QStringLiteral("000102030405060708090A0B0C0D0E0F");

// Slots 0 and 1 are peer connections past their handshake; slot 2 an upload;
// slot 3 an accepted connection still in its handshake, which must get nothing.
class OwnDescriptors : public Loopback_Slots {
protected:
    void SetUp() override
    {
        Loopback_Slots::SetUp();
        Peer(0, Type_Outgoing);
        Peer(1, Type_Incoming);
        Peer(2, Type_Upload);
        Sockets& pending = Peer(3, Type_Incoming);
        pending.Negotiated = false;
        pending.Sock_State = false;
        S->settings.myttl2 = 6;
    }
    // Nothing arrived at the far end of slot i (checked after the bytes
    // expected elsewhere have arrived, so anything sent would be there too).
    void Expect_Nothing_On(int i)
    {
        Pump(50);
        EXPECT_EQ(far[i]->bytesAvailable(), 0) << "slot " << i;
    }
    QByteArray Search(const QString& text, const QString& min_speed = QStringLiteral("0"))
    {
        S->searches().Search_Timer.stop();
        S->C.txt_Search[1] = text;
        S->C.txt_Min_Speed = min_speed;
        S->searches().Do_Search(1);
        return Received(0, 27 + int(To_Wire(text).size()));
    }
};

} // namespace

TEST_F(OwnDescriptors, SearchForAbcIsThirtyBytes)
{
    const QByteArray q = Search(QStringLiteral("abc"));
    ASSERT_EQ(q.size(), 30);
    EXPECT_EQ(Id_Text(q), S->C.txt_Search_Tag[1]);
    EXPECT_EQ(uchar(q[16]), 0x80);
    EXPECT_EQ(uchar(q[17]), 6);
    EXPECT_EQ(uchar(q[18]), 0);
    EXPECT_EQ(q.mid(19, 4), QByteArray("\x07\x00\x00\x00", 4));
    EXPECT_EQ(q.mid(23, 2), QByteArray("\x00\x00", 2));
    EXPECT_EQ(q.right(3), QByteArray("c\x00\x00", 3));
    EXPECT_EQ(Received(1, 30), q); // the same bytes on every peer connection
    Expect_Nothing_On(2);
    Expect_Nothing_On(3);

    // Replies find the query as our own (slot 0), and it is counted per send.
    EXPECT_EQ(S->Routes.Message_Exist(S->C.txt_Search_Tag[1], Fn_Query), 0);
    EXPECT_EQ(S->Stats.Query_Out(), 2);
    EXPECT_EQ(S->Stats.Msg_Count(), 2);
    EXPECT_EQ(S->Stats.Bytes_Out(), 60);
    EXPECT_EQ(S->connections().Rec(0).Packets_Sent, 1);
    EXPECT_EQ(S->C.lbl_Found[1], "Searching...");
}

TEST_F(OwnDescriptors, MinimumSpeedField)
{
    struct Case {
        const char* box;
        uchar lo, hi;
    };
    const Case cases[] = {{"0", 0, 0},     {"300", 44, 1}, {"65534", 0xFE, 0xFF}, {"65535", 0, 0},
                          {"70000", 0, 0}, {"-5", 0, 0},   {"abc", 0, 0}};
    for (const Case& c : cases) {
        const QByteArray q = Search(QStringLiteral("x"), QString::fromLatin1(c.box));
        ASSERT_EQ(q.size(), 28) << c.box;
        EXPECT_EQ(uchar(q[23]), c.lo) << c.box;
        EXPECT_EQ(uchar(q[24]), c.hi) << c.box;
        Received(1, 28);
    }
}

TEST_F(OwnDescriptors, QueryTextLengthLimits)
{
    // An empty text, as the Enter key sends it, is a 27-byte query.
    const QByteArray empty = Search(QString());
    ASSERT_EQ(empty.size(), 27);
    EXPECT_EQ(read_u32_le(reinterpret_cast<const uchar*>(empty.constData()) + 19), 4u);

    // 253 characters fill the 257-byte payload a servent accepts.
    const QByteArray full = Search(QString(253, u'z'));
    ASSERT_EQ(full.size(), 280);
    EXPECT_EQ(read_u32_le(reinterpret_cast<const uchar*>(full.constData()) + 19), 257u);
    Received(1, 27 + 280);

    // One more is refused before anything changes.
    S->searches().Search_Timer.stop();
    S->searches().lv_Search[1].Add_End(QStringLiteral("k"), QStringLiteral("earlier result"));
    const QString tag = S->C.txt_Search_Tag[1];
    const qint64 out = S->Stats.Query_Out();
    S->C.txt_Search[1] = QString(254, u'z');
    S->searches().Do_Search(1);
    ASSERT_EQ(S->Recorded().boxes.size(), 1);
    EXPECT_EQ(S->Recorded().boxes[0].title, "Search Too Long");
    EXPECT_TRUE(S->Recorded().boxes[0].text.contains("253"));
    EXPECT_EQ(S->Stats.Query_Out(), out);
    EXPECT_EQ(S->C.txt_Search_Tag[1], tag);
    EXPECT_EQ(S->searches().lv_Search[1].Count(), 1);
    EXPECT_FALSE(S->searches().Search_Timer.isActive());
    Expect_Nothing_On(0);
}

TEST_F(OwnDescriptors, OneSearchEveryFiveSecondsAndStop)
{
    S->C.txt_Search[0] = QStringLiteral("first");
    S->searches().Do_Search(0);
    EXPECT_TRUE(S->searches().Search_Timer.isActive());
    const QString tag = S->C.txt_Search_Tag[0];
    S->searches().lv_Search[0].Add_End(QStringLiteral("a"), QStringLiteral("a.mp3"));
    S->searches().lv_Search[0].Add_End(QStringLiteral("b"), QStringLiteral("b.mp3"));

    S->C.txt_Search[2] = QStringLiteral("second");
    S->searches().Do_Search(2);
    ASSERT_EQ(S->Recorded().boxes.size(), 1);
    EXPECT_EQ(S->Recorded().boxes[0].title, "One search");
    EXPECT_EQ(S->Recorded().boxes[0].text, "One search - 5 Seconds");
    EXPECT_TRUE(S->C.txt_Search_Tag[2].isEmpty());
    EXPECT_EQ(S->Stats.Query_Out(), 2);

    S->searches().Search_Timer_Timer();
    EXPECT_FALSE(S->searches().Search_Timer.isActive());

    S->searches().Butt_Search_Stop_Click(0);
    EXPECT_TRUE(S->C.txt_Search_Tag[0].isEmpty());
    EXPECT_EQ(S->C.lbl_Found[0], "2 item(s) found.");
    EXPECT_EQ(S->Routes.Message_Exist(tag, Fn_Query), 0);
}

TEST_F(OwnDescriptors, WithNoPeerConnectionASearchStillSetsItsSlot)
{
    S = std::make_unique<Servent>(dir.path());
    S->searches().lv_Search[0].Add_End(QStringLiteral("old"), QStringLiteral("old"));
    S->C.txt_Search[0] = QStringLiteral("abc");
    S->searches().Do_Search(0);
    EXPECT_EQ(S->searches().lv_Search[0].Count(), 0);
    EXPECT_EQ(S->C.txt_Search_Tag[0].size(), 32);
    EXPECT_EQ(S->Stats.Query_Out(), 0);
    EXPECT_EQ(S->Stats.Msg_Count(), 0);
    EXPECT_EQ(S->Stats.Bytes_Out(), 0);
}

TEST_F(OwnDescriptors, PingsGoToEveryPeerConnectionAndAreOurOwn)
{
    S->originating().Do_Init();
    const QByteArray p0 = Received(0, 23);
    ASSERT_EQ(p0.size(), 23);
    EXPECT_EQ(Received(1, 23), p0);
    EXPECT_EQ(uchar(p0[16]), 0);
    EXPECT_EQ(uchar(p0[17]), 6);
    EXPECT_EQ(p0.mid(18), QByteArray(5, '\0'));
    EXPECT_EQ(S->Routes.Message_Exist(Id_Text(p0), Fn_Ping), -5);
    EXPECT_EQ(S->Routes.Count(Fn_Ping), 1);
    EXPECT_EQ(S->Stats.Init_Out(), 2);
    EXPECT_EQ(S->Stats.Msg_Count(), 2);
    EXPECT_EQ(S->Stats.Bytes_Out(), 46);
    Expect_Nothing_On(2);
    Expect_Nothing_On(3);

    // One ping on one connection, as after an outgoing handshake.
    S->originating().Do_Init_One(1);
    const QByteArray p1 = Received(1, 23);
    ASSERT_EQ(p1.size(), 23);
    EXPECT_NE(Id_Of(p1), Id_Of(p0));
    EXPECT_EQ(S->Routes.Message_Exist(Id_Text(p1), Fn_Ping), -5);
    EXPECT_EQ(S->Stats.Init_Out(), 3);
    Expect_Nothing_On(0);
}

TEST_F(OwnDescriptors, PushRequestForFileIndexFive)
{
    ASSERT_EQ(S->Socks.Listen(0), 0);
    const int port = S->Socks.Local_Port();
    S->downloads().lv_Download.Add_Top(QStringLiteral("song.mp3"), QStringLiteral("song.mp3"));
    S->downloads().lv_Download.Set_Sub(QStringLiteral("song.mp3"), 2, QStringLiteral("Connecting"));
    S->downloads().lv_Download.Set_Sub(QStringLiteral("song.mp3"), 3, "10.0.0.5:6346:5:" + Servent_Id + ":0");
    S->downloads().lv_Download.Set_Sub(QStringLiteral("song.mp3"), 4, QStringLiteral("4"));

    S->originating().Send_Push_Request(QStringLiteral("song.mp3"));
    const QByteArray push = Received(0, 49);
    ASSERT_EQ(push.size(), 49);
    EXPECT_EQ(Received(1, 49), push);
    const auto* p = reinterpret_cast<const uchar*>(push.constData());
    EXPECT_EQ(p[16], 0x40);
    EXPECT_EQ(p[17], 6);
    EXPECT_EQ(p[18], 0);
    EXPECT_EQ(read_u32_le(p + 19), 26u);
    EXPECT_EQ(push.mid(23, 16), Text_To_ID(Servent_Id));
    EXPECT_EQ(push.mid(39, 4), QByteArray("\x05\x00\x00\x00", 4));
    EXPECT_EQ(Bytes_To_IP(p + 43), "127.0.0.1");
    EXPECT_EQ(read_u16_le(p + 47), port);
    // A push is not entered in the routing table.
    EXPECT_EQ(S->Routes.Count(Fn_Push), 0);

    EXPECT_EQ(S->downloads().lv_Download.Sub(QStringLiteral("song.mp3"), 2), "Requesting Push");
    EXPECT_EQ(S->downloads().lv_Download.Sub(QStringLiteral("song.mp3"), 4), "");
    EXPECT_EQ(S->downloads().Downloads_Running, 1);
    EXPECT_EQ(S->Stats.Push_Out(), 2);
    EXPECT_EQ(S->Stats.Bytes_Out(), 98);

    // The push timer asks again; the download keeps the one slot it holds.
    S->downloads().lv_Download.Add_Top(QStringLiteral("other.mp3"), QStringLiteral("other.mp3"));
    S->downloads().lv_Download.Set_Sub(QStringLiteral("other.mp3"), 2, QStringLiteral("Requesting"));
    S->originating().tmr_Push_Timer();
    EXPECT_EQ(Received(0, 49).size(), 49);
    EXPECT_EQ(S->downloads().Downloads_Running, 1);
    EXPECT_EQ(S->Stats.Push_Out(), 4);
    EXPECT_EQ(S->downloads().lv_Download.Sub(QStringLiteral("other.mp3"), 2), "Requesting");

    // A name with no download row sends nothing.
    S->originating().Send_Push_Request(QStringLiteral("missing.mp3"));
    EXPECT_EQ(S->Stats.Push_Out(), 4);
}
