// The query handler: repeats and bans, the search monitor, relay, the minimum
// speed, and the query hit that answers from the shared files.
#include "loopback_slots.h"

#include "protocol/query_hit.h"

#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

const QString Client_ID = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// A query: minimum speed, the text and its terminating NUL.
QByteArray Query(const QByteArray& text, int ttl = 5, int hops = 0, int min_speed = 0)
{
    QByteArray payload(2, '\0');
    write_u16_le(payload, 0, uint32_t(min_speed));
    payload += text;
    payload += '\0';
    return Descriptor(Fn_Query, ttl, hops, qint32(payload.size()), payload);
}

// Slot 0 and slot 1 are peers, slot 2 an upload that never takes descriptors.
class Query_Handling : public Loopback_Slots {
protected:
    void SetUp() override
    {
        Loopback_Slots::SetUp();
        Peer(0);
        Peer(1, Type_Outgoing);
        Peer(2, Type_Upload);
        S->settings.clientid128 = Client_ID;
        S->C.chk_Monitor = true;
        S->C.txt_Mon_Show = QStringLiteral("30");
    }

    // The next whole descriptor the far end of slot i receives; empty when
    // none comes within the time limit.
    QByteArray Next_Descriptor(int i)
    {
        QTcpSocket* f = far[i].get();
        if (!Wait_Until([&] { return f->bytesAvailable() >= Header_Size; }, 3000))
            return {};
        const QByteArray head = f->peek(Header_Size);
        const qint64 whole = Header_Size + read_u32_le(reinterpret_cast<const unsigned char*>(head.constData()) + 19);
        if (!Wait_Until([&] { return f->bytesAvailable() >= whole; }, 3000))
            return {};
        return f->read(whole);
    }
};

} // namespace

TEST_F(Query_Handling, AnswerIsBuiltByteForByteAndTheQueryRelayed)
{
    const int port = Free_Port();
    ASSERT_EQ(S->Socks.Listen(port), 0);
    S->Library.Add_Shared_File("a.mp3", "/s/a.mp3", 1000);
    S->Library.Add_Shared_File("b;.mp3", "/s/b;.mp3", 1000000); // a ";" inside the name
    S->Library.Add_Shared_File("c.txt", "/s/c.txt", 5);
    const QByteArray query = Query("MP3", 5, 2);
    Feed(0, query);

    // Two results of 5 and 6 characters: 81 bytes, payload 58.
    QByteArray want = query.left(16);
    want += QByteArray("\x81\x05\x00", 3);
    want += QByteArray("\x3a\x00\x00\x00", 4);
    want += '\x02';
    want += char(port & 0xFF);
    want += char(port >> 8);
    want += QByteArray("\x7f\x00\x00\x01", 4);
    want += QByteArray("\x1c\x00\x00\x00", 4); // conspeed 28
    want += QByteArray("\x01\x00\x00\x00\xe8\x03\x00\x00", 8) + "a.mp3" + QByteArray(2, '\0');
    want += QByteArray("\x02\x00\x00\x00\x40\x42\x0f\x00", 8) + "b;.mp3" + QByteArray(2, '\0');
    want += QByteArray::fromHex(Client_ID.toLatin1());
    ASSERT_EQ(want.size(), 81);
    EXPECT_EQ(Next_Descriptor(0).toHex(' '), want.toHex(' '));

    // The relayed copy goes to the other peer only, one TTL less and one hop more.
    QByteArray relayed = query;
    relayed[17] = 4;
    relayed[18] = 3;
    EXPECT_EQ(Next_Descriptor(1).toHex(' '), relayed.toHex(' '));
    Pump(50);
    EXPECT_EQ(far[2]->bytesAvailable(), 0);

    EXPECT_EQ(S->Stats.Query_In(), 1);
    EXPECT_EQ(S->Stats.Query_Out(), 1);
    EXPECT_EQ(S->Stats.Hits_Out(), 1);
    EXPECT_EQ(S->Stats.Local_Searches(), 1);
    EXPECT_EQ(S->Stats.Bytes_Out(), 81 + query.size());
    EXPECT_TRUE(S->connections().Rec(0).Byters.empty());
    EXPECT_EQ(S->Routes.Message_Exist(Id_Text(query), Fn_Query), 0);
}

TEST_F(Query_Handling, RelayAndAnswerFollowTheQuery)
{
    struct Case {
        const char* name;
        std::function<QList<QByteArray>(Servent&)> arrivals;
        int relayed, answered, local_searches, monitor_rows;
    };
    const auto one = [](const QByteArray& d) {
        return std::function<QList<QByteArray>(Servent&)>([d](Servent&) { return QList<QByteArray>{d}; });
    };
    const Case cases[] = {
        {"a plain query is relayed and answered", one(Query("song")), 1, 1, 1, 1},
        {"the second copy of a query is neither relayed nor answered",
         [](Servent&) {
             const QByteArray q = Query("song");
             return QList<QByteArray>{q, q};
         },
         1, 1, 1, 1},
        {"a query with TTL 1 is shown but neither relayed nor answered", one(Query("song", 1)), 0, 0, 0, 1},
        {"a query after 21 hops is shown but neither relayed nor answered", one(Query("song", 5, 21)), 0, 0, 0, 1},
        {"a query asking more speed than ours is relayed, not answered",
         [](Servent& S) {
             S.settings.conspeed = 56;
             return QList<QByteArray>{Query("song", 5, 0, 100)};
         },
         1, 0, 1, 1},
        {"a query asking exactly our speed is answered",
         [](Servent& S) {
             S.settings.conspeed = 100;
             return QList<QByteArray>{Query("song", 5, 0, 100)};
         },
         1, 1, 1, 1},
        {"with nothing shared a query is relayed, not answered",
         [](Servent& S) {
             S.Library.Clear_Shared_Files();
             return QList<QByteArray>{Query("song")};
         },
         1, 0, 1, 1},
        {"a query no file matches is not answered", one(Query("nothing")), 1, 0, 1, 1},
        {"a text that cleans to nothing is not answered", one(Query("*/\\ ")), 1, 0, 1, 1},
        {"a query of speed and terminator only is not answered",
         one(Descriptor(Fn_Query, 5, 0, 3, QByteArray(3, '\0'))), 1, 0, 1, 1},
        {"a query without payload is not answered", one(Descriptor(Fn_Query, 5, 0, 0)), 1, 0, 1, 1},
        {"the text ends at its first NUL", one(Descriptor(Fn_Query, 5, 0, 8, QByteArray("\0\0song\0\0", 8))), 1, 1, 1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        S = std::make_unique<Servent>(dir.path());
        SetUp();
        S->Library.Add_Shared_File("Song.mp3", "/s/Song.mp3", 10);
        for (const QByteArray& d : c.arrivals(*S))
            Feed(0, d);
        EXPECT_EQ(S->Stats.Query_Out(), c.relayed);
        EXPECT_EQ(S->Stats.Hits_Out(), c.answered);
        EXPECT_EQ(S->Stats.Local_Searches(), c.local_searches);
        EXPECT_EQ(S->searches().lv_Monitor.Count(), c.monitor_rows);
        EXPECT_EQ(S->Stats.Blocked_Count(), 0);
        EXPECT_EQ(S->Stats.Dropped_Count(), 0);
        EXPECT_TRUE(S->connections().Rec(0).Byters.empty());
    }
}

TEST_F(Query_Handling, FourthEqualTextInARowIsBannedOnAnyConnection)
{
    S->Library.Add_Shared_File("x.mp3", "/s/x.mp3", 10);
    // Texts alike in their first 20 characters, from both peers in turn.
    const QByteArray base = "abcdefghijklmnopqrst";
    for (int k = 1; k <= 3; ++k)
        Feed(k % 2, Query(base + "-variant" + QByteArray::number(k)));
    EXPECT_EQ(S->Stats.Query_Out(), 3);
    EXPECT_EQ(S->Stats.Local_Searches(), 3);
    EXPECT_EQ(S->Stats.Blocked_Count(), 0);

    const QByteArray fourth = base + "-variant4";
    Feed(0, Query(fourth));
    EXPECT_EQ(S->Stats.Query_Out(), 3);
    EXPECT_EQ(S->Stats.Local_Searches(), 3);
    EXPECT_EQ(S->Stats.Blocked_Count(), 1);
    EXPECT_EQ(S->searches().Banned_Searches.value("ABCDEFGHIJ"), QString(fourth));
    EXPECT_EQ(S->C.lst_Banned_Msg, QStringList{QString(fourth)});
    EXPECT_EQ(S->searches().lv_Monitor.Count(), 3); // a banned query is not shown

    // From now on the first 10 characters are enough, in any letter case.
    Feed(1, Query("ABCDEFGHIJ and something else"));
    EXPECT_EQ(S->Stats.Blocked_Count(), 2);
    EXPECT_EQ(S->Stats.Query_Out(), 3);
    EXPECT_EQ(S->C.lst_Banned_Msg.size(), 1);

    Feed(1, Query("unrelated"));
    EXPECT_EQ(S->Stats.Query_Out(), 4);
}

TEST_F(Query_Handling, EqualTextsBrokenByAnotherAreNotBanned)
{
    for (const char* text : {"same", "same", "other", "same", "same"})
        Feed(0, Query(text));
    EXPECT_EQ(S->Stats.Blocked_Count(), 0);
    EXPECT_EQ(S->Stats.Query_Out(), 5);
    EXPECT_TRUE(S->searches().Banned_Searches.isEmpty());
    // The run holds two now: the third passes, the fourth is banned.
    Feed(0, Query("same"));
    EXPECT_EQ(S->Stats.Blocked_Count(), 0);
    Feed(0, Query("same"));
    EXPECT_EQ(S->Stats.Blocked_Count(), 1);
}

TEST_F(Query_Handling, MonitorShowsNewestFirstAndKeepsItsLength)
{
    const QByteArray first = Query("first", 5, 2);
    const QByteArray second = Query("second", 7, 0);
    Feed(0, first);
    Feed(1, second);
    ASSERT_EQ(S->searches().lv_Monitor.Count(), 2);
    EXPECT_EQ(S->searches().lv_Monitor.Text(1), "second");
    EXPECT_EQ(S->searches().lv_Monitor.Sub(1, 1), Id_Text(second));
    EXPECT_EQ(S->searches().lv_Monitor.Sub(1, 2), "0/7/1");
    EXPECT_EQ(S->searches().lv_Monitor.Text(2), "first");
    EXPECT_EQ(S->searches().lv_Monitor.Sub(2, 2), "2/5/0");

    for (int k = 3; k <= 31; ++k)
        Feed(0, Query("query " + QByteArray::number(k)));
    EXPECT_EQ(S->searches().lv_Monitor.Count(), 30);
    EXPECT_EQ(S->searches().lv_Monitor.Text(1), "query 31");
    EXPECT_EQ(S->searches().lv_Monitor.Text(30), "second"); // the oldest went

    S->C.txt_Mon_Show = QStringLiteral("10");
    Feed(0, Query("query 32"));
    EXPECT_EQ(S->searches().lv_Monitor.Count(), 10);
    EXPECT_EQ(S->searches().lv_Monitor.Text(1), "query 32");
    EXPECT_EQ(S->searches().lv_Monitor.Text(10), "query 23");

    S->C.txt_Mon_Show = QStringLiteral("0");
    Feed(0, Query("query 33"));
    EXPECT_EQ(S->searches().lv_Monitor.Count(), 0);

    S->C.chk_Monitor = false;
    S->C.txt_Mon_Show = QStringLiteral("30");
    Feed(0, Query("query 34"));
    EXPECT_EQ(S->searches().lv_Monitor.Count(), 0);
}

TEST_F(Query_Handling, HitsOnlyMonitorShowsAnsweredQueries)
{
    S->C.chk_Hits = true;
    S->Library.Add_Shared_File("one.mp3", "/s/one.mp3", 1);
    S->Library.Add_Shared_File("two.mp3", "/s/two.mp3", 1);
    const QByteArray answered = Query("mp3", 4, 1);
    Feed(0, Query("nothing here"));
    Feed(0, answered);
    ASSERT_EQ(S->searches().lv_Monitor.Count(), 1);
    EXPECT_EQ(S->searches().lv_Monitor.Text(1), "mp3");
    EXPECT_EQ(S->searches().lv_Monitor.Sub(1, 1), "(Hits-2) " + Id_Text(answered));
    EXPECT_EQ(S->searches().lv_Monitor.Sub(1, 2), "1/4/0");
}

TEST_F(Query_Handling, AnswerHoldsNoMoreResultsThanItsCountAndAPeerAccepts)
{
    struct Case {
        const char* name;
        int files, name_length, num_results, want_results;
    };
    const Case cases[] = {
        {"more than 255 results: the first 255 go into the hit", 300, 8, 300, 255},
        {"long names: the results that fit the largest hit a peer accepts", 255, 400, 255, 163},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S->Library.Clear_Shared_Files();
        for (int k = 1; k <= c.files; ++k) {
            const QString name = QStringLiteral("%1.mp3").arg(k, c.name_length - 4, 10, QChar(u'x'));
            S->Library.Add_Shared_File(name, "/s/" + name, k);
        }
        S->settings.num_results = int16_t(c.num_results);
        Feed(0, Query("mp3"));
        const QByteArray hit = Next_Descriptor(0);
        ASSERT_FALSE(hit.isEmpty());
        EXPECT_LE(hit.size() - Header_Size, Query_Hit_Max_Length);
        Query_Hit_Read read;
        ASSERT_TRUE(Read_Query_Hit(hit.constData(), int(hit.size()), read));
        EXPECT_EQ(read.count, c.want_results);
        ASSERT_EQ(read.results.size(), c.want_results);
        EXPECT_EQ(read.results.last().index, uint32_t(c.want_results));
        EXPECT_EQ(read.servent_id, Client_ID);
    }
}
