#include "captured06.h"
#include "protocol/ggep.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace qv;

namespace {

QStringList Ids(const Ggep_Reading& r)
{
    QStringList ids;
    for (const Ggep_Extension& e : r.Extensions)
        ids << QString::fromLatin1(e.Id) + "(" + QString::number(e.Data.size()) + ")";
    return ids;
}

} // namespace

TEST(Ggep, ReadsTheBlocksOfTheUltrapeersPong)
{
    const Ggep_Reading r = Read_Ggep(captured::Pong_Payload.mid(14));
    ASSERT_TRUE(r.Ok) << r.Reason.toStdString();
    EXPECT_EQ(r.Consumed, captured::Pong_Payload.size() - 14);
    EXPECT_EQ(Ids(r), QStringList({"VC(5)", "GUE(1)", "UP(3)", "DU(1)", "TLS(0)"}));
    ASSERT_TRUE(r.Find("VC"));
    EXPECT_EQ(r.Find("VC")->Data.left(4), "GTKG");
    EXPECT_FALSE(r.Find("IPP"));
}

TEST(Ggep, ReadsTheBlocksOfTheUltrapeersHit)
{
    // The result's block sits after its urn and a 0x1C; the private area follows "GTKG" 2 2c 21.
    const QByteArray& hit = captured::Hit_Payload;
    const Ggep_Reading result = Read_Ggep(hit.mid(hit.indexOf('\x1c') + 1));
    ASSERT_TRUE(result.Ok) << result.Reason.toStdString();
    EXPECT_EQ(Ids(result), QStringList({"TT(24)", "CT(4)"}));
    const Ggep_Reading priv = Read_Ggep(hit.mid(hit.indexOf("GTKG\x02") + 7));
    ASSERT_TRUE(priv.Ok) << priv.Reason.toStdString();
    EXPECT_EQ(Ids(priv), QStringList({"GTKGV(19)", "TLS(0)"}));
}

TEST(Ggep, EveryTruncationIsRefusedNeverOverread)
{
    for (const QByteArray& whole : {captured::Pong_Payload.mid(14), *Build_Ggep({{"IPP", QByteArray(600, 'p')}})}) {
        for (qsizetype n = 0; n < whole.size(); ++n) {
            const QByteArray part = whole.left(n);
            const Ggep_Reading r = Read_Ggep(part);
            EXPECT_FALSE(r.Ok) << n;
            EXPECT_FALSE(r.Reason.isEmpty()) << n;
        }
    }
}

TEST(Ggep, MalformedBlocks)
{
    struct Case {
        const char* name;
        const char* hex;
    };
    const Case cases[] = {
        {"no magic", "8141 41"},
        {"id length 0", "c38041"},
        {"reserved flag", "c39141 41"},
        {"NUL in the id", "c3824100 40"},
        {"length byte with both bits", "c38141c1"},
        {"length byte with neither bit", "c3814101"},
        {"four length bytes", "c381418181818141"},
        {"data past the end", "c3814145 6162"},
        {"no last flag", "c3014140 014240"},
        {"bad COBS", "c3c14142 0061"},
        {"compressed garbage", "c3a14143 616263"},
    };
    for (const Case& c : cases) {
        const Ggep_Reading r = Read_Ggep(QByteArray::fromHex(c.hex));
        EXPECT_FALSE(r.Ok) << c.name;
        EXPECT_FALSE(r.Reason.isEmpty()) << c.name;
    }
}

TEST(Ggep, LengthsEncodingsAndWhatFollowsTheBlock)
{
    QByteArray deflated(100, '\0');
    uLongf size = uLong(deflated.size());
    const QByteArray plain = "a compressed extension, compressed extension, compressed";
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(plain.constData()),
              uLong(plain.size()), 9);
    deflated.resize(qsizetype(size));

    ASSERT_LT(deflated.size(), 64);
    QByteArray block = QByteArray::fromHex("c3"
                                           "03414243 40" // ABC without data
                                           "0158 807f"); // X, 63 bytes in two length bytes
    block += QByteArray(63, 'x');
    block += QByteArray::fromHex("4148 44") + Cobs_Encode(QByteArray("ab\0", 3));    // H, COBS, 4 bytes
    block += char(0xA1) + QByteArray("Z") + char(0x40 | deflated.size()) + deflated; // last, deflated
    block += "tail";
    const Ggep_Reading r = Read_Ggep(block);
    ASSERT_TRUE(r.Ok) << r.Reason.toStdString();
    EXPECT_EQ(r.Consumed, block.size() - 4);
    ASSERT_EQ(r.Extensions.size(), 4);
    EXPECT_EQ(r.Extensions[0], (Ggep_Extension{"ABC", ""}));
    EXPECT_EQ(r.Extensions[1].Data, QByteArray(63, 'x'));
    EXPECT_EQ(r.Extensions[2].Data, QByteArray("ab\0", 3));
    EXPECT_EQ(r.Extensions[3].Data, plain);
}

TEST(Ggep, OurBlocksReadBack)
{
    const QList<Ggep_Extension> ext = {
        {"E", ""},
        {"SIXTY3", QByteArray(63, 'a')},
        {"SIXTY4", QByteArray(64, 'b')},
        {"BIG", QByteArray(4096, 'c')},
        {"FIFTEEN_BYTES_1", QByteArray(262143, 'd')},
    };
    const auto block = Build_Ggep(ext);
    ASSERT_TRUE(block);
    const Ggep_Reading r = Read_Ggep(*block);
    ASSERT_TRUE(r.Ok) << r.Reason.toStdString();
    EXPECT_EQ(r.Extensions, ext);
    EXPECT_EQ(r.Consumed, block->size());
    EXPECT_FALSE(Build_Ggep({}));
    EXPECT_FALSE(Build_Ggep({{"", "x"}}));
    EXPECT_FALSE(Build_Ggep({{"SIXTEEN_BYTES_ID", "x"}}));
    EXPECT_FALSE(Build_Ggep({{"BIG", QByteArray(262144, 'e')}}));
}

TEST(Ggep, CobsRoundTripsAndRefusesBadInput)
{
    const QByteArray cases[] = {"",
                                QByteArray(1, '\0'),
                                QByteArray(3, '\0'),
                                "abc",
                                QByteArray("a\0b\0", 4),
                                QByteArray(254, 'x'),
                                QByteArray(255, 'y'),
                                QByteArray(600, 'z') + '\0' + "end"};
    for (const QByteArray& plain : cases) {
        const QByteArray enc = Cobs_Encode(plain);
        EXPECT_FALSE(enc.contains('\0')) << plain.size();
        EXPECT_EQ(Cobs_Decode(enc), plain) << plain.size();
    }
    EXPECT_EQ(Cobs_Encode("ab"), QByteArray::fromHex("036162"));
    EXPECT_FALSE(Cobs_Decode(QByteArray::fromHex("00")));
    EXPECT_FALSE(Cobs_Decode(QByteArray::fromHex("0561")));
}

TEST(Ggep, PackedHosts)
{
    const auto hosts = Decode_Packed_Hosts(QByteArray::fromHex("7f000001ce18 c0a80105e21a"));
    ASSERT_TRUE(hosts);
    ASSERT_EQ(hosts->size(), 2);
    EXPECT_EQ((*hosts)[0].Text(), "127.0.0.1:6350");
    EXPECT_EQ((*hosts)[1].Text(), "192.168.1.5:6882");
    EXPECT_EQ(Decode_Packed_Hosts(""), QList<Ipv4_Host>());
    EXPECT_FALSE(Decode_Packed_Hosts(QByteArray::fromHex("7f000001ce")));
}
