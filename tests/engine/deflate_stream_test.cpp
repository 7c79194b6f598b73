#include "captured06.h"
#include "connections/deflate_stream.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace qv;

namespace {

QByteArray Zlib_Of(const QByteArray& plain)
{
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.constData()),
              uLong(plain.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

} // namespace

TEST(Inflater, InflatesTheUltrapeersRealStreamInAnyPieces)
{
    for (int piece : {1, 7, 64, 100000}) {
        Inflater in;
        QByteArray out;
        const QByteArray& s = captured::Stream_Compressed;
        for (qsizetype at = 0; at < s.size(); at += piece) {
            in.Feed(s.mid(at, piece));
            ASSERT_TRUE(in.Take(out, 1 << 20)) << in.Error().toStdString();
        }
        EXPECT_EQ(out, captured::Stream_Plain) << "pieces of " << piece;
        EXPECT_EQ(in.Pending_Input(), 0);
    }
}

TEST(Inflater, ABombNeverMakesMoreThanTheLimitPerCall)
{
    const QByteArray bomb = Zlib_Of(QByteArray(1 << 20, '\0'));
    ASSERT_LT(bomb.size(), 2000);
    Inflater in;
    in.Feed(bomb);
    QByteArray out;
    qsizetype total = 0;
    int calls = 0;
    do {
        out.clear();
        ASSERT_TRUE(in.Take(out, 65536));
        ASSERT_LE(out.size(), 65536);
        total += out.size();
        ++calls;
    } while (in.Output_Waiting() && calls < 100);
    EXPECT_EQ(total, 1 << 20);
    EXPECT_GE(calls, 16);
    EXPECT_EQ(in.Total_Out(), 1 << 20);
    EXPECT_EQ(in.Total_In(), bomb.size());
}

TEST(Inflater, CorruptStreamsAreReportedAndStayCorrupt)
{
    QByteArray flipped = Zlib_Of(QByteArray("a message that goes on for a little while, a message"));
    flipped[5] = char(flipped[5] ^ 0x55);
    QByteArray trailing = Zlib_Of("done");
    trailing += "more";
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not zlib", "GNUTELLA/0.6 200 OK\r\n"},
        {"bad header checksum", QByteArray::fromHex("789d")},
        {"flipped body", flipped},
        {"data after the stream's end", trailing},
    };
    for (const Case& c : cases) {
        Inflater in;
        in.Feed(c.bytes);
        QByteArray out;
        bool ok = in.Take(out, 4096);
        ok = ok && in.Take(out, 4096);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(in.Corrupt()) << c.name;
        EXPECT_FALSE(in.Error().isEmpty()) << c.name;
        in.Feed(Zlib_Of("anything"));
        EXPECT_FALSE(in.Take(out, 4096)) << c.name;
    }
}

TEST(Inflater, AZeroLimitKeepsEverythingPending)
{
    Inflater in;
    in.Feed(Zlib_Of("hello"));
    QByteArray out;
    EXPECT_TRUE(in.Take(out, 0));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(in.Take(out, 100));
    EXPECT_EQ(out, "hello");
}

// Each write must be readable in full on its own, before the next is sent.
TEST(Deflater, EveryWriteIsFlushedForThePeer)
{
    Deflater d;
    Inflater in;
    QByteArray random(300000, '\0');
    QRandomGenerator rng(7);
    for (char& c : random)
        c = char(rng.bounded(256));
    const QByteArray writes[] = {"GUID-and-header-of-a-ping", QByteArray(100000, 'q'), random, "x", ""};
    for (const QByteArray& w : writes) {
        in.Feed(d.Compress(w));
        QByteArray out;
        ASSERT_TRUE(in.Take(out, 1 << 20));
        EXPECT_EQ(out, w) << w.size() << " bytes";
    }
    EXPECT_EQ(d.Total_In(), in.Total_Out());
}
