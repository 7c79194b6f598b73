// A hit's trailer decides how a download of its result starts: a servent that
// says it cannot take connections is asked by push at once, one that says its
// upload slots are all taken is asked after a wait. The flags are read from
// real byte strings, kept in the location's tags, and followed end to end: a
// leaf of ours gets the hit from a raw ultrapeer, and a second servent of ours,
// linked to another raw ultrapeer that relays the push, sends the file
// through its GIV connection.
#include "ultrapeer06.h"

#include "protocol/hit06.h"
#include "protocol/query_hit.h"
#include "protocol/wire_message.h"
#include "transfers/download_source.h"
#include "transfers/format.h"

using namespace qv;
using namespace qv::test;

namespace {

// A hit payload of one result with the given trailer bytes after it (none
// for a 0.4 hit).
QByteArray Hit_With_Trailer(const QByteArray& trailer)
{
    return QByteArray::fromHex("01 ce18 01020304 10000000") + QByteArray::fromHex("01000000 b80b0000") + "a.mp3" +
           '\0' + '\0' + trailer + QByteArray(16, 'S');
}

QByteArray Trailer(const char* open_data_hex)
{
    const QByteArray od = QByteArray::fromHex(open_data_hex);
    return "ABCD" + QByteArray(1, char(od.size())) + od;
}

} // namespace

TEST(HitFlags, OnlyFlagsTheEnableBitsMarkCount)
{
    struct Case {
        const char* what;
        QByteArray payload;
        bool firewalled, busy;
    };
    const Case cases[] = {
        {"the real ultrapeer's hit (2c 21)", captured::Hit_Payload, false, false},
        {"firewalled and busy, both enabled", Hit_With_Trailer(Trailer("1d1d")), true, true},
        {"push set and enabled", Hit_With_Trailer(Trailer("0101")), true, false},
        {"push set, its enable bit clear", Hit_With_Trailer(Trailer("0100")), false, false},
        {"push enabled but clear", Hit_With_Trailer(Trailer("0001")), false, false},
        {"busy set and enabled", Hit_With_Trailer(Trailer("0404")), false, true},
        {"busy set, its enable bit clear", Hit_With_Trailer(Trailer("0004")), false, false},
        {"busy enabled but clear", Hit_With_Trailer(Trailer("0400")), false, false},
        {"the oldest trailer: one byte, push set", Hit_With_Trailer(Trailer("01")), false, false},
        {"vendor code only", Hit_With_Trailer("ABCD"), false, false},
        {"no open data", Hit_With_Trailer(Trailer("")), false, false},
        {"a 0.4 hit, no trailer", Hit_With_Trailer({}), false, false},
        {"longer open data, first two bytes read", Hit_With_Trailer(Trailer("050599")), true, true},
    };
    for (const Case& c : cases) {
        const Hit_Reading r = Read_Hit06(c.payload);
        ASSERT_TRUE(r.Ok) << c.what << ": " << r.Reason.toStdString();
        const Source_Flags f = Source_Flags_Of(r.Hit.Trailer);
        EXPECT_EQ(f.Firewalled, c.firewalled) << c.what;
        EXPECT_EQ(f.Busy, c.busy) << c.what;
        // The same through the reader of a whole descriptor on a 0.6 link.
        const QByteArray whole = Wire_Message(Fn_Query_Hit, 3, c.payload);
        Query_Hit_Read read;
        ASSERT_TRUE(Read_Query_Hit06(whole.constData(), int(whole.size()), read)) << c.what;
        EXPECT_EQ(read.firewalled, c.firewalled) << c.what;
        EXPECT_EQ(read.busy, c.busy) << c.what;
    }
}

TEST(HitFlags, OurOwnFlagsReadBack)
{
    for (const bool push : {false, true})
        for (const bool busy : {false, true}) {
            Our_Hit_Flags ours;
            ours.Push = push;
            ours.Busy = busy;
            const Built_Hit hit = Build_Hit06({0x01020304, 6346}, 1, {{1, 5, "a.mp3", ""}}, ours, QByteArray(16, 'S'));
            const Hit_Reading r = Read_Hit06(hit.Payload);
            ASSERT_TRUE(r.Ok);
            const Source_Flags f = Source_Flags_Of(r.Hit.Trailer);
            EXPECT_EQ(f.Firewalled, push) << push << busy;
            EXPECT_EQ(f.Busy, busy) << push << busy;
        }
}

TEST(HitFlags, TagsOfTheLocationAndHowADownloadStarts)
{
    const QString id(32, u'A');
    const auto location = [&](const char* address, const char* port, const QString& via, const QString& tags) {
        return QString::fromLatin1(address) + u':' + QString::fromLatin1(port) + QStringLiteral(":7:") + id + u':' +
               via + tags;
    };
    struct Case {
        QString location;
        bool resuming;
        Source_Start start;
    };
    const QString hit = QStringLiteral("3");
    const Case cases[] = {
        {location("24.1.2.3", "6346", hit, {}), false, Source_Start::Dial}, // the seed's location
        {location("24.1.2.3", "6346", hit, Source_Tags(true, {})), false, Source_Start::Dial},
        {location("24.1.2.3", "6346", hit, Source_Tags(true, {}, true)), false, Source_Start::Push},
        {location("10.0.0.5", "6346", hit, Source_Tags(true, {})), false, Source_Start::Push},
        {location("24.1.2.3", "0", hit, {}), false, Source_Start::Push},
        {location("24.1.2.3", "6346", hit, Source_Tags(true, {}, false, true)), false, Source_Start::Wait},
        {location("24.1.2.3", "6346", hit, Source_Tags(true, {}, false, true)), true, Source_Start::Dial},
        {location("24.1.2.3", "6346", hit, Source_Tags(true, {}, true, true)), false, Source_Start::Wait},
        {location("24.1.2.3", "6346", hit, Source_Tags(true, {}, true, true)), true, Source_Start::Push},
        // A source the user named is dialled on his word, whatever it says.
        {location("127.0.0.1", "6346", Direct_Source, QStringLiteral(";push")), false, Source_Start::Dial},
    };
    for (const Case& c : cases)
        EXPECT_EQ(How_To_Start(Parse_Download_Source(c.location), c.resuming), c.start)
            << c.location.toStdString() << (c.resuming ? " resuming" : "");

    // All tags together, in their order; none holds a colon, so the five
    // fields read as before and an older reader passes over the new tags.
    const QByteArray sha1 = "BNAZWD2C6NAPYURILNRX35DBE4XHDG3Q";
    const QString tags = Source_Tags(true, sha1, true, true);
    EXPECT_EQ(tags, ";http11;sha1=" + sha1 + ";push;busy");
    EXPECT_FALSE(tags.contains(u':'));
    const Download_Source s = Parse_Download_Source(location("24.1.2.3", "6346", hit, tags));
    EXPECT_EQ(s.via, hit);
    EXPECT_EQ(s.id, id);
    EXPECT_TRUE(s.http11 && s.push && s.busy);
    EXPECT_EQ(s.sha1, sha1);
    EXPECT_EQ(Source_Tags(false, {}), QString()); // the seed's location stays as it was
}

TEST(HitFlags, ARowOfSeveralSourcesStartsWithOneThatIsNotBusy)
{
    Test_Servent D;
    D.Start();
    QTemporaryDir folder;
    D.s->C.Save_Path = folder.path();
    Downloads& downloads = D.s->downloads();
    downloads.Set_txt_MaxDL(QStringLiteral("2"));
    QTcpServer busy, other_busy, free_source;
    for (QTcpServer* s : {&busy, &other_busy, &free_source})
        ASSERT_TRUE(s->listen(QHostAddress::LocalHost));
    // Sources dialled as given, so that the one asked shows by its connection.
    const auto at = [](const QTcpServer& s, bool is_busy) {
        return QStringLiteral("127.0.0.1:") + QString::number(s.serverPort()) + QStringLiteral(":4:") +
               QString(32, u'0') + u':' + Direct_Source + Source_Tags(true, {}, false, is_busy);
    };
    ListTable& results = D.s->searches().lv_Search[0];
    const auto pick = [&](const QString& name, const QString& first, const QStringList& more) {
        results.Add_End(name, name);
        results.Set_Sub(name, 4, first);
        results.Set_Sub(name, Col_More_Sources, more.join(u'\n'));
        results.Set_Value(name, 3000);
        results.Select_Only(results.Find(name));
        D.s->searches().mnuSearch_Download(0);
    };

    // The first free source is asked at once; the busy ones stay for later.
    pick(QStringLiteral("two.bin"), at(busy, true), {at(other_busy, true), at(free_source, false)});
    ASSERT_TRUE(Wait_Until([&] { return free_source.hasPendingConnections(); }));
    EXPECT_EQ(downloads.lv_Download.Sub(QStringLiteral("two.bin"), Col_Location), at(free_source, false));
    EXPECT_EQ(downloads.store().Download_Files[QStringLiteral("two.bin")].more_sources,
              QStringList({at(busy, true), at(other_busy, true)}));
    // All busy: the first waits.
    pick(QStringLiteral("one.bin"), at(busy, true), {at(other_busy, true)});
    EXPECT_TRUE(downloads.lv_Download.Sub(QStringLiteral("one.bin"), Col_Status).startsWith("Waiting: busy"));
    EXPECT_EQ(downloads.store().Download_Files[QStringLiteral("one.bin")].more_sources,
              QStringList{at(other_busy, true)});
    Pump(200);
    EXPECT_FALSE(busy.hasPendingConnections());
    EXPECT_FALSE(other_busy.hasPendingConnections());
}

namespace {

const QString Shared_Name = QStringLiteral("push me please.txt");
const QByteArray Shared_Bytes = Pattern_Bytes(5000, 3);

// Two servents of ours, each a leaf of a raw ultrapeer: the downloader, and
// the sharer that can only be reached by push. The sharer's hit goes to the
// downloader's search; a push that comes out of the downloader is carried to
// the sharer as its ultrapeer would.
class Flagged_Hits : public ::testing::Test {
protected:
    QTemporaryDir share, folder;
    std::unique_ptr<Test_Servent> leaf, sharer;
    Raw_Ultrapeer up_leaf, up_sharer;
    Servent& L() { return *leaf->s; }
    QString Status() { return L().downloads().lv_Download.Sub(Shared_Name, Col_Status); }

    void SetUp() override
    {
        Write_All(share.filePath(Shared_Name), Shared_Bytes);
        sharer = std::make_unique<Test_Servent>(Leaf_Settings(share.path()));
        sharer->Start();
        sharer->s->uploads().Set_txt_MaxUL(QStringLiteral("4"));
        ASSERT_EQ(sharer->s->Library.Count(), 1);
        Link_Up(*sharer, up_sharer);
        leaf = std::make_unique<Test_Servent>(Leaf_Settings());
        leaf->Start();
        L().C.Save_Path = folder.path();
        Link_Up(*leaf, up_leaf);
    }

    // The sharer's hit for the leaf's search, with the given trailer flags,
    // as listed in the leaf's first search list; its location.
    QString Search_And_Hit(const Our_Hit_Flags& flags)
    {
        L().searches().Set_txt_Search(0, QStringLiteral("push me"));
        L().searches().Do_Search(0);
        const std::optional<Message06> query = up_leaf.Next(Fn_Query);
        EXPECT_TRUE(query);
        if (!query)
            return {};
        const Built_Hit hit = Build_Hit06({0x7F000001, uint16_t(sharer->s->Own_Port())}, 100,
                                          {{1, uint32_t(Shared_Bytes.size()), Shared_Name.toUtf8(), ""}}, flags,
                                          Text_To_ID(sharer->s->settings.clientid128));
        up_leaf.Send(Wire_Message(Fn_Query_Hit, 6, hit.Payload, query->guid));
        const ListTable& list = L().searches().lv_Search[0];
        EXPECT_TRUE(Wait_Until([&] { return list.Count() == 1; }));
        return list.Sub(1, 4);
    }

    // The push the leaf sent, relayed to the sharer; the file then arrives
    // whole through the sharer's GIV connection.
    void Push_Relayed_And_File_Arrives()
    {
        const std::optional<Message06> push = up_leaf.Next(Fn_Push);
        ASSERT_TRUE(push);
        EXPECT_EQ(push->payload.left(16), Text_To_ID(sharer->s->settings.clientid128));
        EXPECT_EQ(read_u32_le(reinterpret_cast<const unsigned char*>(push->payload.constData()) + 16), 1u);
        up_sharer.Send(Wire_Message(Fn_Push, push->ttl, push->payload, push->guid));
        ASSERT_TRUE(Wait_Until([&] { return Status() == QLatin1String("Complete"); }, 10000)) << Status().toStdString();
        EXPECT_EQ(Read_All(folder.filePath(Shared_Name)), Shared_Bytes);
        EXPECT_EQ(L().downloads().Downloads_Running, 0);
    }
};

} // namespace

TEST_F(Flagged_Hits, AFirewalledServentIsAskedByPushAtOnceAndItsFileComesThroughGiv)
{
    Our_Hit_Flags flags;
    flags.Push = true;
    const QString location = Search_And_Hit(flags);
    ASSERT_TRUE(location.endsWith(QLatin1String(";http11;push"))) << location.toStdString();

    L().downloads().Queue_Download(Shared_Name, Shared_Bytes.size(), location);
    // No connection was opened to dial it: the push request holds the slot.
    EXPECT_EQ(Status(), "Requesting Push");
    EXPECT_EQ(L().downloads().store().Download_Slot(Shared_Name), -1);
    EXPECT_EQ(L().downloads().Downloads_Running, 1);
    Push_Relayed_And_File_Arrives();
}

TEST_F(Flagged_Hits, ABusyServentIsAskedAfterAWaitThatHoldsNoSlot)
{
    Set_Clock clock(1000000);
    L().Set_Clock(&clock);
    Our_Hit_Flags flags;
    flags.Busy = true;
    const QString location = Search_And_Hit(flags);
    ASSERT_TRUE(location.endsWith(QLatin1String(";http11;busy"))) << location.toStdString();

    L().downloads().Queue_Download(Shared_Name, Shared_Bytes.size(), location);
    EXPECT_TRUE(Status().startsWith(QLatin1String("Waiting: busy, asking again at "))) << Status().toStdString();
    EXPECT_EQ(L().downloads().Downloads_Running, 0);
    EXPECT_EQ(L().downloads().store().Download_Files[Shared_Name].retry_at, 1000000 + Busy_Source_Wait_Seconds * 1000);
    // Nothing goes out before the wait is over.
    L().downloads().Retry_Waiting_Downloads();
    EXPECT_FALSE(up_leaf.Next(Fn_Push, 300));
    EXPECT_TRUE(Status().startsWith(QLatin1String("Waiting: busy")));

    // Then it is asked as its address allows (a loopback one, by push).
    clock.now += Busy_Source_Wait_Seconds * 1000;
    L().downloads().Retry_Waiting_Downloads();
    EXPECT_EQ(Status(), "Requesting Push");
    Push_Relayed_And_File_Arrives();
    L().Set_Clock(nullptr);
}
