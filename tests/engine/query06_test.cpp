#include "captured06.h"
#include "protocol/bye.h"
#include "protocol/query06.h"
#include "protocol/wire_message.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Query06, ReadsTheQueryTheUltrapeerRelayed)
{
    const Query_Reading r = Read_Query06(captured::Relayed_Query_Payload);
    ASSERT_TRUE(r.Ok) << r.Reason.toStdString();
    EXPECT_TRUE(r.Query.Has_Flags);
    EXPECT_EQ(r.Query.Field, 0x8000);
    EXPECT_FALSE(r.Query.Flag(Query_Firewalled));
    EXPECT_EQ(r.Query.Text, "zeta omega");
    EXPECT_FALSE(r.Query.Wants_Urns);
}

TEST(Query06, SpeedFieldAndExtensions)
{
    const QByteArray ggep = QByteArray::fromHex("c38148 40"); // "H" without data
    struct Case {
        const char* name;
        QByteArray payload;
        bool flags;
        uint16_t field_or_speed;
        const char* text;
        int urns, ggep, plain;
        bool wants_urns;
    };
    const Case cases[] = {
        {"0.4 minimum speed", QByteArray::fromHex("6400") + "old" + '\0', false, 100, "old", 0, 0, 0, false},
        {"0.4 with two NULs", QByteArray::fromHex("0000") + "old" + '\0' + '\0', false, 0, "old", 0, 0, 0, false},
        {"firewalled, xml", QByteArray::fromHex("e000") + "fw" + '\0', true, 0xE000, "fw", 0, 0, 0, false},
        {"asks for urns", QByteArray::fromHex("8000") + "song" + '\0' + "urn:", true, 0x8000, "song", 1, 0, 0, true},
        {"asks for sha1 urns", QByteArray::fromHex("8000") + "s" + '\0' + "urn:sha1:", true, 0x8000, "s", 1, 0, 0,
         true},
        {"by hash", QByteArray::fromHex("8000") + '\0' + "urn:sha1:BNAZWD2C6NAPYURILNRX35DBE4XHDG3Q", true, 0x8000, "",
         1, 0, 0, false},
        {"urn, GGEP, xml", QByteArray::fromHex("8800") + "x" + '\0' + "urn:" + '\x1c' + ggep + '\x1c' + "<xml/>" + '\0',
         true, 0x8800, "x", 1, 1, 1, true},
        {"GGEP with NUL and 0x1C in its data",
         QByteArray::fromHex("8000") + "y" + '\0' + QByteArray::fromHex("c381 4e 43 001c00") + '\x1c' + "urn:", true,
         0x8000, "y", 1, 1, 0, true},
    };
    for (const Case& c : cases) {
        const Query_Reading r = Read_Query06(c.payload);
        ASSERT_TRUE(r.Ok) << c.name << ": " << r.Reason.toStdString();
        EXPECT_EQ(r.Query.Has_Flags, c.flags) << c.name;
        EXPECT_EQ(c.flags ? r.Query.Field : r.Query.Min_Speed, c.field_or_speed) << c.name;
        EXPECT_EQ(r.Query.Text, c.text) << c.name;
        EXPECT_EQ(r.Query.Extensions.Urns.size(), c.urns) << c.name;
        EXPECT_EQ(r.Query.Extensions.Ggep.size(), c.ggep) << c.name;
        EXPECT_EQ(r.Query.Extensions.Plain_Parts.size(), c.plain) << c.name;
        EXPECT_EQ(r.Query.Wants_Urns, c.wants_urns) << c.name;
    }
}

TEST(Query06, MalformedQueriesAndTruncations)
{
    for (const char* hex : {"", "80", "8000", "800061626364"}) {
        const Query_Reading r = Read_Query06(QByteArray::fromHex(hex));
        EXPECT_FALSE(r.Ok) << hex;
        EXPECT_FALSE(r.Reason.isEmpty()) << hex;
    }
    // A GGEP block that does not read is skipped, the query still stands.
    const Query_Reading bad = Read_Query06(QByteArray::fromHex("8000 41 00 c3 81 41 4f 00") + '\x1c' + "urn:");
    ASSERT_TRUE(bad.Ok);
    EXPECT_EQ(bad.Query.Extensions.Bad_Blocks, 1);
    EXPECT_TRUE(bad.Query.Wants_Urns);
    const QByteArray whole = Build_Query06("lab alpha", false);
    for (qsizetype n = 0; n < whole.size(); ++n) {
        const QByteArray part = whole.left(n);
        const Query_Reading r = Read_Query06(part);
        EXPECT_EQ(r.Ok, n > whole.indexOf('\0', 2)) << n;
    }
}

TEST(Query06, OurQueries)
{
    EXPECT_EQ(Build_Query06("lab alpha", false), QByteArray::fromHex("8000") + "lab alpha" + '\0' + "urn:");
    const Query_Reading fw = Read_Query06(Build_Query06("qv", true));
    ASSERT_TRUE(fw.Ok);
    EXPECT_EQ(fw.Query.Field, Query_Flags_In_Use | Query_Firewalled);
    EXPECT_TRUE(fw.Query.Wants_Urns);
    EXPECT_EQ(Read_Query06(Build_Query06(QByteArray("a\0b", 3), false)).Query.Text, "a");
}

TEST(Bye, ReadsAndBuildsByeMessages)
{
    struct Case {
        const char* hex;
        bool ok;
        uint16_t code;
        const char* text;
    };
    const Case cases[] = {
        {"9601 4e6f20726561736f6e00", true, 406, "No reason"},
        {"f401 53687574646f776e0d0a582d547279", true, 500, "Shutdown"}, // headers after CRLF are not read
        {"c800", true, 200, ""},
        {"c8", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        const auto bye = Read_Bye(QByteArray::fromHex(c.hex));
        ASSERT_EQ(bool(bye), c.ok) << c.hex;
        if (bye) {
            EXPECT_EQ(bye->Code, c.code) << c.hex;
            EXPECT_EQ(bye->Text, c.text) << c.hex;
        }
    }
    const auto real = Read_Bye(captured::Bye_Payload);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->Code, 406);
    EXPECT_EQ(real->Text, "No reply to alive pings");

    const QByteArray msg = Build_Bye(502, "Closing\r\nnow");
    EXPECT_EQ(uint8_t(msg[16]), Fn_Bye);
    EXPECT_EQ(msg[17], 1);
    EXPECT_EQ(msg[18], 0);
    EXPECT_EQ(uint8_t(msg[8]), 0xFF);
    EXPECT_EQ(msg.mid(23), QByteArray::fromHex("f601") + "Closingnow" + '\0');
    EXPECT_EQ(uint8_t(msg[19]), msg.size() - 23);
}

TEST(VendorHeader, ReadsTheUltrapeersSupportedMessagesList)
{
    const auto h = Read_Vendor_Header(captured::Supported_Vendor_Payload);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Vendor, QByteArray(4, '\0'));
    EXPECT_EQ(h->Selector, 0);
    EXPECT_EQ(h->Version, 0);
    EXPECT_EQ(h->Body.size(), captured::Supported_Vendor_Payload.size() - 8);
    EXPECT_EQ(h->Body.sliced(2, 4), "BEAR");
    const auto g = Read_Vendor_Header(QByteArray("GTKG\x17\x00\x02\x00", 8));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Vendor, "GTKG");
    EXPECT_EQ(g->Selector, 23);
    EXPECT_EQ(g->Version, 2);
    EXPECT_TRUE(g->Body.isEmpty());
    EXPECT_FALSE(Read_Vendor_Header(QByteArray("GTKG\x17\x00\x02", 7)));
}
