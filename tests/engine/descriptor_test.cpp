#include "protocol/descriptor.h"
#include "protocol/messages.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Identifiers, TextRoundTripsThroughWireBytes)
{
    unsigned char bytes[16];
    for (int k = 0; k < 16; ++k)
        bytes[k] = uchar(k);
    const QString text = ID_To_Text(bytes);
    EXPECT_EQ(text, "000102030405060708090A0B0C0D0E0F");
    EXPECT_EQ(Text_To_ID(text), QByteArray(reinterpret_cast<const char*>(bytes), 16));
}

TEST(Identifiers, NewMessageIdIs32UpperHexDigits)
{
    const QString id = New_Message_ID();
    ASSERT_EQ(id.size(), 32);
    for (QChar c : id)
        EXPECT_TRUE(c.isDigit() || (c >= u'A' && c <= u'F')) << id.toStdString();
    EXPECT_NE(id, New_Message_ID());
}

TEST(Helpers, ConversionsOfTheGeneralModule)
{
    EXPECT_EQ(Byte_To_Hex(0x0A), "0A");
    EXPECT_EQ(Byte_To_Hex(0xFF), "FF");
    EXPECT_EQ(Number_To_IP(192 + 256.0 * 168 + 65536.0 * 0 + 16777216.0 * 1), "192.168.0.1");
    EXPECT_EQ(IP_Octet("10.20.30.40", 3), 30);
    EXPECT_EQ(Zero_Pad(8, 5), "000");
    const unsigned char len[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(read_i32_le(len), -1);
    EXPECT_EQ(To_Wire_U32(2.5), 2u);
    EXPECT_EQ(To_Wire_U32(3.5), 4u);
}

TEST(ForwardingRule, TtlIsCutToMaxOrLoweredAndHopsRaised)
{
    struct Case {
        int ttl, hops, max_ttl, want_ttl, want_hops;
        bool forwarded;
    };
    const Case cases[] = {
        {10, 0, 5, 5, 1, true},   {5, 3, 5, 4, 4, true},   {1, 0, 5, 0, 1, false},
        {7, 21, 5, 5, 22, false}, {2, 20, 5, 1, 21, true}, {5, 255, 5, 4, 255, false},
    };
    // A header alone is copied on the stack, a long query hit on the heap: both
    // ways change only TTL and hops, and leave the original as it was.
    for (const int size : {Header_Size, 600}) {
        for (const Case& c : cases) {
            QByteArray d(size, '\0');
            for (int k = 0; k < size; ++k)
                d[k] = char(k * 7);
            d[TTL_At] = char(c.ttl);
            d[Hops_At] = char(c.hops);
            const QByteArray before = d;
            EXPECT_EQ(Passes_Forwarding_Rule(c.ttl, c.hops), c.forwarded) << c.ttl << "/" << c.hops;
            const Forward_Copy f(d.constData(), int(d.size()), c.max_ttl);
            ASSERT_EQ(f.size(), size);
            EXPECT_EQ(uchar(f.data()[TTL_At]), c.want_ttl);
            EXPECT_EQ(uchar(f.data()[Hops_At]), c.want_hops);
            QByteArray rest(f.data(), f.size());
            rest[TTL_At] = d[TTL_At];
            rest[Hops_At] = d[Hops_At];
            EXPECT_EQ(rest, before) << size;
            EXPECT_EQ(d, before);
        }
    }
}

TEST(RoutingTable, DuplicatesAndLookups)
{
    Messages m;
    EXPECT_EQ(m.Add("AB", 3, 128), 1);
    EXPECT_EQ(m.Add("ab", 7, 128), 0); // keys ignore letter case
    EXPECT_EQ(m.Message_Exist("AB", 128), 3);
    EXPECT_EQ(m.Message_Exist("CD", 128), -1);
    EXPECT_EQ(m.Message_Exist("CD", 130), -1);
    EXPECT_EQ(m.Add("P1", -5, 0), 1);
    EXPECT_EQ(m.Message_Exist("P1", 0), -5);
    EXPECT_EQ(m.Count(99), 0);
}

TEST(RoutingTable, ServentTableKeepsTheFirstSlot)
{
    Messages m;
    EXPECT_EQ(m.Add("H1", 3, 129, "SERVENT"), 1);
    EXPECT_EQ(m.Add("H2", 5, 129, "SERVENT"), 1);
    EXPECT_EQ(m.Message_Exist("SERVENT", 130), 3);
    EXPECT_EQ(m.Add("H1", 9, 129, "OTHER"), 0); // result is the hit table's
    EXPECT_EQ(m.Message_Exist("OTHER", 130), 9);
}

TEST(RoutingTable, CapacityRemovesTheOldestBeforeTheAdd)
{
    Messages m;
    for (int k = 0; k < 2001; ++k)
        m.Add(QString::number(k), 1, 0);
    EXPECT_EQ(m.Count(0), 2001);
    EXPECT_EQ(m.Add("new", 1, 0), 1);
    EXPECT_EQ(m.Count(0), 2001);
    EXPECT_EQ(m.Message_Exist("0", 0), -1);
    EXPECT_EQ(m.Message_Exist("1", 0), 1);
    // A repeated key still costs the oldest entry.
    EXPECT_EQ(m.Add("new", 1, 0), 0);
    EXPECT_EQ(m.Count(0), 2000);
    EXPECT_EQ(m.Message_Exist("1", 0), -1);
}
