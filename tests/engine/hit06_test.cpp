#include "captured06.h"
#include "library/base32.h"
#include "protocol/descriptor.h"
#include "protocol/hit06.h"
#include "protocol/query_hit.h"
#include "protocol/wire_message.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Hit06, ReadsTheUltrapeersRealHit)
{
    const Hit_Reading r = Read_Hit06(captured::Hit_Payload);
    ASSERT_TRUE(r.Ok) << r.Reason.toStdString();
    const Query_Hit06& h = r.Hit;
    EXPECT_EQ(h.Count, 1);
    EXPECT_EQ(h.Host.Text(), "127.0.0.1:6350");
    EXPECT_EQ(h.Speed, 16u);
    ASSERT_EQ(h.Results.size(), 1);
    const Hit06_Result& res = h.Results[0];
    EXPECT_EQ(res.Index, 1u);
    EXPECT_EQ(res.Size, 3000u);
    EXPECT_EQ(res.Name, "lab alpha song.mp3");
    ASSERT_EQ(res.Extensions.Urns.size(), 1);
    EXPECT_EQ(Sha1_Of_Urn(res.Extensions.Urns[0]), "BNAZWD2C6NAPYURILNRX35DBE4XHDG3Q");
    ASSERT_EQ(res.Extensions.Ggep.size(), 2);
    EXPECT_EQ(res.Extensions.Ggep[0].Id, "TT");
    EXPECT_EQ(res.Extensions.Ggep[1].Id, "CT");
    EXPECT_EQ(res.Extensions.Bad_Blocks, 0);
    ASSERT_TRUE(h.Trailer);
    const Hit_Trailer& t = *h.Trailer;
    EXPECT_EQ(t.Vendor, "GTKG");
    EXPECT_EQ(t.Open_Data, QByteArray::fromHex("2c21"));
    EXPECT_EQ(t.Push, false); // it takes incoming connections
    EXPECT_EQ(t.Busy, false);
    EXPECT_EQ(t.Have_Uploaded, false);
    EXPECT_EQ(t.Speed_Measured, std::nullopt);
    EXPECT_EQ(t.Ggep_In_Private, true);
    ASSERT_EQ(t.Private_Ggep.size(), 2);
    EXPECT_EQ(t.Private_Ggep[0].Id, "GTKGV");
    EXPECT_EQ(h.Servent_Id, QByteArray::fromHex("85db3102b1953856fe20ae578edeef26"));
}

// Cutting a hit anywhere must give a clean refusal or a shorter reading, never
// a read past the end; cutting inside the results must refuse it.
TEST(Hit06, EveryTruncationIsRefusedOrReadInsideTheBuffer)
{
    const QByteArray& whole = captured::Hit_Payload;
    const qsizetype results_end = whole.indexOf("GTKG\x02");
    for (qsizetype n = 0; n < whole.size(); ++n) {
        const QByteArray part = whole.left(n);
        const Hit_Reading r = Read_Hit06(part);
        if (!r.Ok) {
            EXPECT_FALSE(r.Reason.isEmpty()) << n;
            continue;
        }
        // Shorter than the real results plus a servent ID: nothing may read as whole.
        EXPECT_GE(n, results_end + 16) << n;
    }
}

TEST(Hit06, MalformedHits)
{
    const QByteArray header = QByteArray::fromHex("01 ce18 7f000001 10000000");
    const QByteArray id(16, 'S');
    const QByteArray good = QByteArray::fromHex("01000000 b80b0000") + "a.mp3" + '\0' + '\0';
    struct Case {
        const char* name;
        QByteArray payload;
        bool ok;
    };
    const Case cases[] = {
        {"0.4 hit without trailer", header + good + id, true},
        {"vendor code only", header + good + "ABCD" + id, true},
        {"two results claimed, one present", QByteArray::fromHex("02") + header.mid(1) + good + id, false},
        {"result runs into the servent ID", header + QByteArray::fromHex("01000000 b80b0000") + "a.mp3" + id, false},
        {"name without any NUL", header + QByteArray::fromHex("01000000 b80b0000") + "abc" + id, false},
        {"trailer of 3 bytes", header + good + "ABC" + id, false},
        {"open data beyond the trailer", header + good + "ABCD" + char(5) + "xy" + id, false},
        {"only a header", header + id.left(15), false},
        {"no results, only the servent ID", QByteArray::fromHex("00") + header.mid(1) + id, true},
    };
    for (const Case& c : cases) {
        const Hit_Reading r = Read_Hit06(c.payload);
        EXPECT_EQ(r.Ok, c.ok) << c.name << ": " << r.Reason.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(r.Reason.isEmpty()) << c.name;
        }
    }
}

TEST(Hit06, OpenDataFlags)
{
    struct Case {
        const char* open_data;
        std::optional<bool> push, busy, uploaded, measured;
    };
    const Case cases[] = {
        {"2c21", false, false, false, std::nullopt}, // the ultrapeer's own
        {"1c19", false, false, true, true},          // leaf: uploaded, measured speed
        {"1d1d", true, true, true, true},            // firewalled and busy
        {"0100", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"01", true, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QByteArray od = QByteArray::fromHex(c.open_data);
        const QByteArray payload =
            QByteArray::fromHex("00 ce18 7f000001 10000000") + "ABCD" + char(od.size()) + od + QByteArray(16, 'S');
        const Hit_Reading r = Read_Hit06(payload);
        ASSERT_TRUE(r.Ok && r.Hit.Trailer) << c.open_data;
        EXPECT_EQ(r.Hit.Trailer->Push, c.push) << c.open_data;
        EXPECT_EQ(r.Hit.Trailer->Busy, c.busy) << c.open_data;
        EXPECT_EQ(r.Hit.Trailer->Have_Uploaded, c.uploaded) << c.open_data;
        EXPECT_EQ(r.Hit.Trailer->Speed_Measured, c.measured) << c.open_data;
    }
}

TEST(Hit06, OurHitReadsBackWithItsTrailer)
{
    const QByteArray sid = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QList<Our_Result> results = {
        {7, 3000, "qv gamma song.mp3", "urn:sha1:BNAZWD2C6NAPYURILNRX35DBE4XHDG3Q"},
        {8, 123456789, "no urn.txt", ""},
    };
    Our_Hit_Flags flags;
    flags.Push = true;
    flags.Have_Uploaded = true;
    const Built_Hit built = Build_Hit06({0xC0A80105, 6346}, 350, results, flags, sid);
    EXPECT_EQ(built.Results_Used, 2);
    EXPECT_TRUE(built.Payload.endsWith(sid));
    EXPECT_TRUE(built.Payload.contains(QByteArray("QRVN\x02", 5)));
    const Hit_Reading r = Read_Hit06(built.Payload);
    ASSERT_TRUE(r.Ok) << r.Reason.toStdString();
    EXPECT_EQ(r.Hit.Host.Text(), "192.168.1.5:6346");
    EXPECT_EQ(r.Hit.Speed, 350u);
    ASSERT_EQ(r.Hit.Results.size(), 2);
    EXPECT_EQ(r.Hit.Results[0].Index, 7u);
    EXPECT_EQ(r.Hit.Results[0].Name, "qv gamma song.mp3");
    EXPECT_EQ(r.Hit.Results[0].Extensions.Urns, QList<QByteArray>{results[0].Sha1_Urn});
    EXPECT_EQ(r.Hit.Results[1].Size, 123456789u);
    EXPECT_TRUE(r.Hit.Results[1].Extensions.Urns.isEmpty());
    ASSERT_TRUE(r.Hit.Trailer);
    EXPECT_EQ(r.Hit.Trailer->Vendor, "QRVN");
    EXPECT_EQ(r.Hit.Trailer->Push, true);
    EXPECT_EQ(r.Hit.Trailer->Busy, false);
    EXPECT_EQ(r.Hit.Trailer->Have_Uploaded, true);
    EXPECT_EQ(r.Hit.Trailer->Speed_Measured, false);
    EXPECT_EQ(r.Hit.Trailer->Ggep_In_Private, false);
    EXPECT_EQ(r.Hit.Servent_Id, sid);
}

TEST(Hit06, OurHitStopsAtItsLimits)
{
    QList<Our_Result> many;
    for (int k = 0; k < 300; ++k)
        many.append({uint32_t(k), 1, "file " + QByteArray::number(k), ""});
    const Built_Hit all = Build_Hit06({0x7F000001, 6346}, 0, many, {}, QByteArray(16, 'S'));
    EXPECT_EQ(all.Results_Used, 255);
    EXPECT_EQ(uint8_t(all.Payload[0]), 255);
    const Built_Hit small = Build_Hit06({0x7F000001, 6346}, 0, many, {}, QByteArray(16, 'S'), 200);
    EXPECT_LE(small.Payload.size(), 200);
    EXPECT_GT(small.Results_Used, 0);
    const Hit_Reading r = Read_Hit06(small.Payload);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Hit.Results.size(), small.Results_Used);
    // A NUL inside a name cannot shift the results.
    const Built_Hit nul = Build_Hit06({0x7F000001, 6346}, 0, {{1, 2, QByteArray("a\0b", 3), ""}}, {}, "short id");
    const Hit_Reading back = Read_Hit06(nul.Payload);
    ASSERT_TRUE(back.Ok);
    EXPECT_EQ(back.Hit.Results[0].Name, "a");
    EXPECT_EQ(back.Hit.Servent_Id, QByteArray("short id") + QByteArray(8, '\0'));
}

// An answer larger than one hit may be goes out as several hits, each under
// the limits a peer takes, together holding every result in order; each
// carries the query's ID and the trailer's word on how we are reached.
TEST(Hit06, OurLargeAnswerIsCutIntoSeveralHits)
{
    QStringList records;
    for (int k = 1; k <= 255; ++k)
        records.append(QStringLiteral("%1;%2;").arg(k).arg(1000 + k) + QString(240, QChar(u'a' + k % 26)) + ".mp3");
    Hit_Responder me;
    me.message_id = QByteArray(16, 'Q');
    me.ttl = 5;
    me.port = 6346;
    me.address = QStringLiteral("10.0.0.9");
    me.servent_id = QString(32, u'A');
    me.firewalled = true;
    me.busy = true;
    int written = 0;
    const QList<QByteArray> hits = Build_Query_Hits06(me, records, {}, &written);
    EXPECT_EQ(written, 255);
    ASSERT_GT(hits.size(), 1);
    int next = 1;
    for (const QByteArray& hit : hits) {
        ASSERT_GE(hit.size(), Header_Size);
        EXPECT_EQ(hit.left(16), me.message_id);
        EXPECT_EQ(uint8_t(hit[Function_At]), Fn_Query_Hit);
        const QByteArray payload = hit.mid(Header_Size);
        EXPECT_LE(payload.size(), Hit06_Max_Payload);
        const Hit_Reading r = Read_Hit06(payload);
        ASSERT_TRUE(r.Ok) << r.Reason.toStdString();
        EXPECT_LE(r.Hit.Results.size(), Hit06_Max_Results);
        for (const Hit06_Result& res : r.Hit.Results)
            EXPECT_EQ(res.Index, uint32_t(next++));
        ASSERT_TRUE(r.Hit.Trailer);
        EXPECT_EQ(r.Hit.Trailer->Push, true);
        EXPECT_EQ(r.Hit.Trailer->Busy, true);
    }
    EXPECT_EQ(next, 256);
    // A small answer is one hit, and says we are reachable and free when we are.
    me.firewalled = me.busy = false;
    const QList<QByteArray> one = Build_Query_Hits06(me, records.mid(0, 3), {});
    ASSERT_EQ(one.size(), 1);
    const Hit_Reading r = Read_Hit06(one[0].mid(Header_Size));
    ASSERT_TRUE(r.Ok && r.Hit.Trailer);
    EXPECT_EQ(r.Hit.Trailer->Push, false);
    EXPECT_EQ(r.Hit.Trailer->Busy, false);
}

// The content of a result, wherever its servent put it: a sha1 urn, a
// bitprint urn, or a GGEP "H" whose binary digest may hold NUL bytes. The
// result after one with such a block is still read in its place.
TEST(Hit06, ContentOfAResultFromUrnsAndGgepHash)
{
    QByteArray digest(20, '\0');
    for (int k = 0; k < 20; k += 2)
        digest[k] = char(0x41 + k); // every other byte a NUL
    const QByteArray base32 = Base32_Encode(digest);
    const QByteArray tiger(39, 'T');
    struct Case {
        const char* what;
        QByteArray extension;
    };
    const Case cases[] = {
        {"sha1 urn", "urn:sha1:" + base32},
        {"bitprint urn", "urn:bitprint:" + base32 + '.' + tiger},
        {"GGEP H sha1", *Build_Ggep({{"H", char(1) + digest}})},
        {"GGEP H bitprint", *Build_Ggep({{"H", char(2) + digest + QByteArray(24, '\0')}})},
        {"GGEP H after a urn of another kind",
         "urn:tree:tiger/:" + tiger + '\x1C' + *Build_Ggep({{"H", char(1) + digest}})},
    };
    for (const Case& c : cases) {
        QByteArray payload = QByteArray::fromHex("02 ce18 7f000001 10000000");
        payload += QByteArray::fromHex("01000000 0a000000") + "first.mp3" + '\0' + c.extension + '\0';
        payload += QByteArray::fromHex("02000000 0b000000") + "second.mp3" + '\0' + '\0';
        payload += QByteArray("QRVN\x02\x1c\x01", 7) + QByteArray(16, 'S');
        const QByteArray whole = Wire_Message(Fn_Query_Hit, 3, payload);
        Query_Hit_Read read;
        ASSERT_TRUE(Read_Query_Hit06(whole.constData(), int(whole.size()), read)) << c.what;
        ASSERT_EQ(read.results.size(), 2) << c.what;
        EXPECT_EQ(read.results[0].sha1, base32) << c.what;
        EXPECT_EQ(read.results[1].name, "second.mp3") << c.what;
        EXPECT_EQ(read.results[1].size, 11u) << c.what;
    }
}
