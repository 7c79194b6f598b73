// The query-hit handler: results of the user's own searches in the result
// lists, spam filters, routing of other hits, and malformed result sets.
#include "loopback_slots.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTimer>

using namespace qv;
using namespace qv::test;

namespace {

const QString Responder = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

struct Result {
    uint32_t index;
    uint32_t size;
    QByteArray name;
};

struct Hit_Spec {
    QList<Result> results;
    QString servent = Responder;
    int port = 6346;
    QByteArray ip = QByteArray("\x01\x02\x03\x04", 4);
    uint32_t speed = 56;
    int count = -1; // the count byte; -1: the number of results
    int ttl = 5, hops = 0;
};

// The hit descriptor for message ID id, results written as the network writes them.
QByteArray Hit(const QByteArray& id, const Hit_Spec& h)
{
    QByteArray p(11, '\0');
    p[0] = char(h.count < 0 ? h.results.size() : h.count);
    write_u16_le(p, 1, uint32_t(h.port));
    p.replace(3, 4, h.ip);
    write_u32_le(p, 7, h.speed);
    for (const Result& r : h.results) {
        QByteArray numbers(8, '\0');
        write_u32_le(numbers, 0, r.index);
        write_u32_le(numbers, 4, r.size);
        p += numbers + r.name + QByteArray(2, '\0');
    }
    p += Text_To_ID(h.servent);
    return Descriptor(Fn_Query_Hit, h.ttl, h.hops, qint32(p.size()), p, id);
}

// A hit descriptor whose payload (fixed fields, result bytes, servent ID) is given raw.
QByteArray Raw_Hit(const QByteArray& id, int count, const QByteArray& result_bytes, bool with_servent = true)
{
    QByteArray p(11, '\0');
    p[0] = char(count);
    p += result_bytes;
    if (with_servent)
        p += Text_To_ID(Responder);
    return Descriptor(Fn_Query_Hit, 5, 0, qint32(p.size()), p, id);
}

QByteArray Numbers(uint32_t index, uint32_t size)
{
    QByteArray b(8, '\0');
    write_u32_le(b, 0, index);
    write_u32_le(b, 4, size);
    return b;
}

// Slots 0 and 1 are peers; search slot 1 runs the search whose ID is Own.
class Hits : public Loopback_Slots {
protected:
    QByteArray Own = Text_To_ID(New_Message_ID());

    void SetUp() override
    {
        Loopback_Slots::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Peer(0);
        Peer(1);
        S->settings.ignore_vbs = S->settings.ignore_htm = S->settings.ignore_fp = 1;
        Start_Search(1, Own);
    }
    void Start_Search(int s, const QByteArray& id)
    {
        S->searches().lv_Search[size_t(s)].Clear();
        S->C.lbl_Found[size_t(s)] = QStringLiteral("Searching...");
        S->C.txt_Search_Tag[size_t(s)] = ID_To_Text(reinterpret_cast<const unsigned char*>(id.constData()));
        S->Routes.Add(S->C.txt_Search_Tag[size_t(s)], 0, Fn_Query, {});
    }
    ListTable& List(int s = 1) { return S->searches().lv_Search[size_t(s)]; }
    QStringList Row(const QString& key, int s = 1)
    {
        const int r = List(s).Find(key);
        if (r == 0)
            return {};
        QStringList row{List(s).Text(r)};
        for (int n = 1; n <= 4; ++n)
            row << List(s).Sub(r, n);
        return row;
    }
};

} // namespace

TEST_F(Hits, ResultsOfOwnSearchBecomeRows)
{
    Feed(0, Hit(Own, {{{7, 1000000, "Song.MP3"}, {8, 0, "README"}, {9, 4294967295u, "big.iso"}}}));
    ASSERT_EQ(List().Count(), 3);
    const QString info = ":" + Responder + ":0";
    EXPECT_EQ(Row(Responder + "7"),
              (QStringList{"Song.MP3", ".mp3", "    1,000,000", "     56", "1.2.3.4:6346:7" + info}));
    EXPECT_EQ(Row(Responder + "8"), (QStringList{"README", "", "            0", "     56", "1.2.3.4:6346:8" + info}));
    EXPECT_EQ(Row(Responder + "9"),
              (QStringList{"big.iso", ".iso", "4,294,967,295", "     56", "1.2.3.4:6346:9" + info}));
    EXPECT_EQ(S->C.lbl_Found[1], "3 item(s) found...");
    EXPECT_EQ(List(0).Count(), 0);
    EXPECT_EQ(List(2).Count(), 0);
    EXPECT_EQ(S->Stats.Hits_In(), 1);
    EXPECT_EQ(S->Stats.Hits_Out(), 0); // a hit for our own search goes no further
    Pump(30);
    EXPECT_EQ(far[0]->bytesAvailable(), 0);
    EXPECT_TRUE(S->connections().Rec(0).Byters.empty());
}

TEST_F(Hits, SpeedColumnIsPaddedOrLeftEmpty)
{
    struct Case {
        uint32_t speed;
        const char* shown;
    };
    const Case cases[] = {{56, "     56"}, {0, "      0"}, {1234567, "1234567"}, {12345678, ""}};
    for (const Case& c : cases) {
        Hit_Spec h{{{1, 1, "a.mp3"}}};
        h.speed = c.speed;
        Feed(0, Hit(Own, h));
        EXPECT_EQ(List().Sub(List().Find(Responder + "1"), 3), c.shown) << c.speed;
    }
    // The same servent and index kept one row throughout; its sub-items were rewritten.
    EXPECT_EQ(List().Count(), 1);
}

TEST_F(Hits, SameFileFromSameServentKeepsOneRow)
{
    Feed(0, Hit(Own, {{{3, 100, "first.mp3"}}}));
    Hit_Spec again{{{3, 200, "renamed.mp3"}}};
    again.port = 7000;
    Feed(1, Hit(Own, again));
    ASSERT_EQ(List().Count(), 1);
    EXPECT_EQ(Row(Responder + "3"),
              (QStringList{"first.mp3", ".mp3", "          200", "     56", "1.2.3.4:7000:3:" + Responder + ":1"}));
    Hit_Spec other_servent{{{3, 100, "first.mp3"}}};
    other_servent.servent = QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    Feed(0, Hit(Own, other_servent));
    EXPECT_EQ(List().Count(), 2);
}

TEST_F(Hits, SpamFiltersFollowTheirSettings)
{
    struct Case {
        const char* name;
        bool vbs, htm, fp, shown;
    };
    const Case cases[] = {
        {"love.vbs", true, false, false, false},       {"love.VBS", true, false, false, false},
        {"love.vbs", false, true, true, true},         {"page.htm", false, true, false, false},
        {"page.HTML", false, true, false, false},      {"page.html", true, false, true, true},
        {"Flatplanet.avi", false, false, true, false}, {"Nospam.txt", false, false, true, false},
        {"www.site.mp3", false, false, true, false},   {"get.COM.mp3", false, false, true, false},
        {"x.net.mp3", false, false, true, false},      {"x.org.mp3", false, false, true, false},
        {"Flatplanet.avi", true, true, false, true},   {"Nospam.txt", true, true, false, true},
        {"song.mp3", true, true, true, true},
    };
    uint32_t index = 0;
    for (const Case& c : cases) {
        S->settings.ignore_vbs = c.vbs;
        S->settings.ignore_htm = c.htm;
        S->settings.ignore_fp = c.fp;
        ++index;
        Feed(0, Hit(Own, {{{index, 1, c.name}}}));
        EXPECT_EQ(List().Contains(Responder + QString::number(index)), c.shown)
            << c.name << " vbs " << c.vbs << " htm " << c.htm << " fp " << c.fp;
    }
}

TEST_F(Hits, FirstSlotWithTheTagTakesTheHit)
{
    Start_Search(2, Own);
    Feed(0, Hit(Own, {{{1, 1, "a.mp3"}}}));
    EXPECT_EQ(List(1).Count(), 1);
    EXPECT_EQ(List(2).Count(), 0);
    EXPECT_EQ(S->C.lbl_Found[2], "Searching...");
}

TEST_F(Hits, IgnoredHostShowsNothingButTheLabelIsRefreshed)
{
    S->connections().Ignore_Host(QStringLiteral("1.2.3.4:6346"));
    Feed(0, Hit(Own, {{{1, 1, "a.mp3"}}}));
    EXPECT_EQ(List().Count(), 0);
    EXPECT_EQ(S->C.lbl_Found[1], "0 item(s) found...");
    // Another port of the same address is not ignored.
    Hit_Spec h{{{1, 1, "a.mp3"}}};
    h.port = 6347;
    Feed(0, Hit(Own, h));
    EXPECT_EQ(List().Count(), 1);
}

TEST_F(Hits, InitFlooderIsNamed)
{
    Hit_Spec h{{{1, 1, "a.mp3"}}};
    h.servent = QStringLiteral("0000000000000000000000000") + "4089346";
    Feed(0, Hit(Own, h));
    ASSERT_EQ(S->Recorded().boxes.size(), 1);
    EXPECT_EQ(S->Recorded().boxes[0].title, "SPAMMER IDENTIFIED");
    EXPECT_EQ(S->Recorded().boxes[0].text, h.servent + " is the init flooder");
    EXPECT_EQ(List().Count(), 1);
}

TEST_F(Hits, OtherHitsAreRoutedTowardsTheirQuery)
{
    const QByteArray relayed_query = Text_To_ID(New_Message_ID());
    const QString relayed_text = Id_Text(relayed_query);
    S->Routes.Add(relayed_text, 0, Fn_Query, {});

    // A hit whose query never passed here goes nowhere and counts nothing.
    Feed(1, Hit(Text_To_ID(New_Message_ID()), {{{1, 1, "a.mp3"}}}));
    EXPECT_EQ(S->Stats.Hits_Out(), 0);
    EXPECT_EQ(S->Stats.Routing_Errors(), 0);
    EXPECT_EQ(S->Routes.Message_Exist(Responder, Messages::Servent_Table), -1);

    // Its query came on slot 0: the hit goes back there, and its servent is remembered for pushes.
    Hit_Spec h{{{1, 1, "a.mp3"}}};
    h.ttl = 4;
    h.hops = 2;
    const QByteArray hit = Hit(relayed_query, h);
    Feed(1, hit);
    QByteArray want = hit;
    want[17] = 3;
    want[18] = 3;
    EXPECT_EQ(Received(0, int(want.size())).toHex(' '), want.toHex(' '));
    EXPECT_EQ(S->Stats.Hits_Out(), 1);
    EXPECT_EQ(S->Routes.Message_Exist(Responder, Messages::Servent_Table), 1);
    EXPECT_EQ(List().Count(), 0);

    // A hit at the end of its road is not sent on, but its servent is still recorded.
    Hit_Spec last{{{1, 1, "a.mp3"}}};
    last.ttl = 1;
    last.servent = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    Feed(1, Hit(relayed_query, last));
    EXPECT_EQ(S->Stats.Hits_Out(), 1);
    EXPECT_EQ(S->Routes.Message_Exist(last.servent, Messages::Servent_Table), 1);
}

TEST_F(Hits, HitOfAStoppedSearchIsRoutedToSlotZero)
{
    S->searches().Butt_Search_Stop_Click(1);
    EXPECT_TRUE(S->C.txt_Search_Tag[1].isEmpty());
    const QByteArray hit = Hit(Own, {{{1, 1, "a.mp3"}}});
    Feed(1, hit);
    EXPECT_EQ(List().Count(), 0);
    // Our own query is entered under slot 0, so the hit goes to the peer on slot 0.
    const QByteArray got = Received(0, int(hit.size()));
    EXPECT_EQ(got.left(16), Own);
    EXPECT_EQ(got.size(), hit.size());
}

TEST_F(Hits, MalformedResultSetsStayInsideTheDescriptor)
{
    struct Case {
        const char* name;
        QByteArray hit;
        int rows;
        QString label; // the found label afterwards
    };
    const QByteArray three = Numbers(1, 1) + "a.mp3" + QByteArray(2, '\0');
    const Case cases[] = {
        {"a count above the results present keeps the results read", Raw_Hit(Own, 3, three), 1, "1 item(s) found..."},
        {"a name that runs into the servent ID ends the reading",
         Raw_Hit(Own, 2, three + Numbers(2, 2) + "no-terminator"), 1, "1 item(s) found..."},
        {"a lone name without terminator gives no row", Raw_Hit(Own, 1, Numbers(1, 1) + "abc"), 0,
         "0 item(s) found..."},
        {"numbers cut short give no row", Raw_Hit(Own, 1, QByteArray(5, 'x')), 0, "0 item(s) found..."},
        {"an empty result set with a count of 255", Raw_Hit(Own, 255, {}), 0, "0 item(s) found..."},
        {"a count of 255 over garbage without NULs", Raw_Hit(Own, 255, QByteArray(300, 'z')), 0, "0 item(s) found..."},
        {"a payload too short for a servent ID is no hit", Raw_Hit(Own, 1, QByteArray(4, 'q'), false), 0,
         "Searching..."},
        {"an empty payload is no hit", Descriptor(Fn_Query_Hit, 5, 0, 0, {}, Own), 0, "Searching..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start_Search(1, Own);
        const qint64 pings_before = S->Stats.Init_In();
        // The connection's processing goes on with the ping behind the hit.
        Feed(0, c.hit + Descriptor(Fn_Ping, 1, 0, 0));
        EXPECT_EQ(List().Count(), c.rows);
        EXPECT_EQ(S->C.lbl_Found[1], c.label);
        EXPECT_EQ(S->Stats.Init_In(), pings_before + 1);
        EXPECT_TRUE(S->connections().Rec(0).Byters.empty());
        EXPECT_EQ(S->Stats.Dropped_Count(), 0);
    }
}

TEST_F(Hits, RandomResultSetsNeverStopTheConnection)
{
    // Random result bytes, NULs among them, under random counts, for our own
    // search: whatever they hold, the ping behind each hit is still handled.
    QRandomGenerator random(20240601);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes(int(random.bounded(400)), '\0');
        for (char& c : bytes)
            c = random.bounded(4) == 0 ? '\0' : char(random.bounded(256));
        const qint64 pings = S->Stats.Init_In();
        Feed(0, Raw_Hit(Own, int(random.bounded(256)), bytes, random.bounded(8) != 0) + Descriptor(Fn_Ping, 1, 0, 0));
        ASSERT_EQ(S->Stats.Init_In(), pings + 1) << round;
        ASSERT_TRUE(S->connections().Rec(0).Byters.empty()) << round;
    }
    EXPECT_GT(List().Count(), 0);
}

namespace {

Hit_Spec Many_Results(int n)
{
    Hit_Spec h;
    for (int k = 1; k <= n; ++k)
        h.results.append({uint32_t(k), uint32_t(k), "file" + QByteArray::number(k) + ".mp3"});
    return h;
}

} // namespace

TEST_F(Hits, SearchStoppedWhileResultsAreReadEndsWithTheStoppedLabel)
{
    // The first drain comes after 20 results; the user presses Stop there.
    QTimer::singleShot(0, S.get(), [this] { S->searches().Butt_Search_Stop_Click(1); });
    Feed(0, Hit(Own, Many_Results(45)));
    EXPECT_EQ(List().Count(), 45);
    EXPECT_EQ(S->C.lbl_Found[1], "45 item(s) found.");
}

TEST_F(Hits, NewSearchStartedWhileResultsAreReadGetsNoneOfThem)
{
    S->C.txt_Search[1] = QStringLiteral("another");
    QTimer::singleShot(0, S.get(), [this] { S->searches().Do_Search(1); });
    Feed(0, Hit(Own, Many_Results(45)));
    EXPECT_NE(S->C.txt_Search_Tag[1], Id_Text(Own));
    EXPECT_EQ(List().Count(), 0);
    EXPECT_EQ(S->C.lbl_Found[1], "Searching...");
}

TEST_F(Hits, ConnectionClosedWhileResultsAreReadIsLeftAlone)
{
    QTimer::singleShot(0, S.get(), [this] { S->connections().Rec(0).Kill_Me(); });
    Feed(0, Hit(Own, Many_Results(45)) + Descriptor(Fn_Ping, 1, 0, 0));
    // The results already read are shown; the ping behind the hit died with the connection.
    EXPECT_EQ(List().Count(), 45);
    EXPECT_EQ(S->Stats.Init_In(), 0);
    EXPECT_TRUE(S->connections().Rec(0).Byters.empty());
    EXPECT_FALSE(S->connections().Rec(0).Buffer_Active);
}
