#include "protocol/qrp.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace qv;

namespace {

// Inflates the patch fragments of a table's messages back into slot changes.
QByteArray Patch_Entries(const QList<QByteArray>& messages)
{
    QByteArray packed;
    for (qsizetype k = 1; k < messages.size(); ++k)
        packed += messages[k].mid(23 + 5);
    QByteArray raw(1 << 20, '\0');
    uLongf size = uLong(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(packed.constData()),
                   uLong(packed.size())) != Z_OK)
        return {};
    raw.resize(qsizetype(size));
    return raw;
}

} // namespace

// The hash function's own table of examples.
TEST(Qrp, HashMatchesThePublishedValues)
{
    struct Case {
        const char* word;
        int bits;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 13, 0},
        {"eb", 13, 6791},
        {"ebc", 13, 7082},
        {"ebck", 13, 6698},
        {"ebckl", 13, 3179},
        {"ebcklm", 13, 3235},
        {"ebcklme", 13, 6438},
        {"ebcklmen", 13, 1062},
        {"ebcklmenq", 13, 3527},
        {"", 16, 0},
        {"n", 16, 65003},
        {"nd", 16, 54193},
        {"ndf", 16, 4953},
        {"ndfl", 16, 58201},
        {"ndfla", 16, 34830},
        {"ndflal", 16, 36910},
        {"ndflale", 16, 34586},
        {"ndflalem", 16, 37658},
        {"ndflaleme", 16, 45559},
        {"ol2j34lj", 10, 318},
        {"asdfas23", 10, 503},
        {"9um3o34fd", 10, 758},
        {"a234d", 10, 281},
        {"a3f", 10, 767},
        {"3nja9", 10, 581},
        {"2459345938032343", 10, 146},
        {"7777a88a8a8a8", 10, 342},
        {"asdfjklkj3k", 10, 861},
        {"adfk32l", 10, 1011},
        {"zzzzzzzzzzz", 10, 944},
        {"3NJA9", 10, 581},
        {"3nJa9", 10, 581},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qrp_Hash(QString::fromLatin1(c.word), c.bits), c.hash) << c.word << "/" << c.bits;
}

TEST(Qrp, KeywordsOfFileNames)
{
    struct Case {
        const char* name;
        QStringList words;
    };
    const Case cases[] = {
        {"lab alpha song.mp3", {"lab", "alpha", "song", "mp3"}},
        {"Lab_ALPHA-song (2) [live].MP3", {"lab", "alpha", "song", "2", "live", "mp3"}},
        {"song song SONG.ogg", {"song", "ogg"}},
        // Beyond ASCII in the canonical form ultrapeers hash: accents left
        // out, case folded ("ß" is "ss"), compatibility forms taken apart.
        {"Ärger über Öl.flac", {"arger", "uber", "ol", "flac"}},
        {"Straße Déjà-Vu.MP3", {"strasse", "deja", "vu", "mp3"}},
        {"Привет Мир.ogg", {"привет", "мир", "ogg"}},
        {"Ελληνική Μουσική.mp3", {"ελληνικη", "μουσικη", "mp3"}},
        {"ＡＢＣ ﬁle ①.txt", {"abc", "file", "1", "txt"}},
        {"...", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qrp_Keywords(QString::fromUtf8(c.name)), c.words) << c.name;
}

TEST(Qrp, TableHoldsTheKeywordsOfItsFiles)
{
    Qrp_Table t;
    EXPECT_EQ(t.Slots(), 65536);
    EXPECT_EQ(t.Bits(), 16);
    EXPECT_EQ(t.Infinity(), 7);
    t.Add_File_Name("qv gamma song.mp3");
    t.Add_File_Name("QV delta.MP3");
    for (const char* w : {"qv", "gamma", "song", "mp3", "delta", "GAMMA"})
        EXPECT_TRUE(t.Contains(w)) << w;
    EXPECT_FALSE(t.Contains("zeta"));
    EXPECT_EQ(t.Present_Count(), 5);
    // A word beyond ASCII is found in any of its spellings.
    t.Add_File_Name(QStringLiteral("Straße Привет.mp3"));
    for (const QString& w : {QStringLiteral("strasse"), QStringLiteral("STRAßE"), QStringLiteral("ПРИВЕТ")})
        EXPECT_TRUE(t.Contains(w)) << w.toStdString();
}

TEST(Qrp, ResetAndPatchDescribeTheTable)
{
    Qrp_Table t;
    t.Add_File_Name("lab alpha song.mp3");
    const QList<QByteArray> m = t.Messages();
    ASSERT_EQ(m.size(), 2);
    for (const QByteArray& msg : m) {
        EXPECT_EQ(uint8_t(msg[16]), 0x30);
        EXPECT_EQ(msg[17], 1);
        EXPECT_EQ(msg[18], 0);
        const uint32_t length = uint8_t(msg[19]) | uint8_t(msg[20]) << 8 | uint8_t(msg[21]) << 16;
        EXPECT_EQ(qsizetype(length), msg.size() - 23);
    }
    EXPECT_EQ(m[0].mid(23), QByteArray::fromHex("00 00000100 07"));
    EXPECT_EQ(m[1].mid(23, 5), QByteArray::fromHex("01 01 01 01 04"));

    const Qrp_Reading reset = Read_Qrp_Message(m[0].mid(23));
    ASSERT_TRUE(reset.Ok) << reset.Reason.toStdString();
    EXPECT_EQ(reset.Message.Table_Slots, 65536u);
    EXPECT_EQ(reset.Message.Infinity, 7);

    // Every slot changes by -6 (0xA) where a keyword hashes, by 0 elsewhere.
    const QByteArray entries = Patch_Entries(m);
    ASSERT_EQ(entries.size(), 32768);
    int changed = 0;
    for (int slot = 0; slot < 65536; ++slot) {
        const uint8_t b = uint8_t(entries[slot / 2]);
        const int nibble = slot % 2 == 0 ? b >> 4 : b & 0x0F;
        if (nibble != 0) {
            EXPECT_EQ(nibble, 0xA) << slot;
            ++changed;
        }
    }
    EXPECT_EQ(changed, 4);
    EXPECT_EQ(entries[Qrp_Hash("alpha", 16) / 2] != 0, true);
}

TEST(Qrp, LargeTablesAreCutIntoNumberedFragments)
{
    Qrp_Table t;
    // Many keywords, so the compressed patch needs more than one 4 KB fragment.
    for (int k = 0; k < 20000; ++k)
        t.Add_Keyword(QString::number(k * 7919));
    const QList<QByteArray> m = t.Messages();
    ASSERT_GT(m.size(), 2);
    const int fragments = int(m.size() - 1);
    for (int f = 1; f <= fragments; ++f) {
        const Qrp_Reading r = Read_Qrp_Message(m[f].mid(23));
        ASSERT_TRUE(r.Ok) << r.Reason.toStdString();
        EXPECT_EQ(r.Message.Sequence, f);
        EXPECT_EQ(r.Message.Sequence_Size, fragments);
        EXPECT_LE(r.Message.Data.size(), Qrp_Fragment_Bytes);
    }
    const QByteArray entries = Patch_Entries(m);
    ASSERT_EQ(entries.size(), 32768);
    EXPECT_EQ(uint8_t(entries[Qrp_Hash("0", 16) / 2]) >> (Qrp_Hash("0", 16) % 2 ? 0 : 4) & 0x0F, 0xA);
}

TEST(Qrp, IncomingMessagesAreCheckedBeforeUse)
{
    struct Case {
        const char* hex;
        bool ok;
    };
    const Case cases[] = {
        {"00 00000100 07", true},      // RESET, 65536 slots
        {"00 00000200 02", true},      // RESET, 131072 slots
        {"01 01 02 01 04 789c", true}, // PATCH 1 of 2, zlib, 4 bits
        {"01 02 02 00 08", true},      // PATCH 2 of 2, no data yet
        {"", false},
        {"00 00000100", false},      // RESET cut short
        {"00 00000100 0700", false}, // RESET too long
        {"00 00000000 07", false},   // no slots
        {"00 0300 0000 07", false},  // not a power of two
        {"00 00000100 00", false},   // infinity 0
        {"01 01 01 01", false},      // PATCH header cut short
        {"01 00 01 01 04", false},   // sequence 0
        {"01 03 02 01 04", false},   // sequence beyond its size
        {"01 01 01 02 04", false},   // unknown compressor
        {"01 01 01 01 03", false},   // 3-bit entries
        {"02 00", false},            // unknown variant
    };
    for (const Case& c : cases) {
        const Qrp_Reading r = Read_Qrp_Message(QByteArray::fromHex(c.hex));
        EXPECT_EQ(r.Ok, c.ok) << c.hex << " " << r.Reason.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(r.Reason.isEmpty()) << c.hex;
        }
    }
}
