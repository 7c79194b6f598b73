// Names from outside made plain file names of one folder before they reach
// the file system.
#include "core/safe_file_name.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(SafeFileName, MakesEveryNameAPlainNameOfTheFolder)
{
    struct Case {
        const char* name;
        QString in, out;
    };
    const QString a250(250, u'a');
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");     // three bytes
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80"); // four bytes, a pair
    const Case cases[] = {
        {"a plain name stays", "My Song (live) [2001].mp3", "My Song (live) [2001].mp3"},
        {"unicode stays", QString::fromUtf8("\xC3\xA9t\xC3\xA9 ") + grin + ".ogg",
         QString::fromUtf8("\xC3\xA9t\xC3\xA9 ") + grin + ".ogg"},
        {"separators", "a/b\\c:d.mp3", "a_b_c_d.mp3"},
        {"a NUL does not cut the name", QString::fromUtf8(".bashrc\0.part", 13), "_bashrc_.part"},
        {"C0, DEL and C1", QStringLiteral("a\tb\r\nc\x7F") + QChar(0x85) + QChar(0x9F) + "d", "a_b__c___d"},
        {"a hidden name", ".profile", "_profile"},
        {"dot", ".", "_"},
        {"dot dot", "..", "_."},
        {"a path up", "../../etc/passwd", "_._.._etc_passwd"},
        {"empty", "", "_"},
        {"half of a pair", QString(QChar(0xD83D)) + "x" + QChar(0xDE00), "_x_"},
        {"too long: the stem is cut, the extension kept", a250 + "bbbbbbbbbbbb.mkv", a250 + "b.mkv"},
        {"too long, no extension", QString(300, u'z'), QString(255, u'z')},
        {"an extension too long to be one", "x." + QString(300, u'e'), "x." + QString(253, u'e')},
        {"a cut never splits a character", euro.repeated(100) + ".txt", euro.repeated(83) + ".txt"},
        {"nor a pair", "a" + grin.repeated(70) + ".txt", "a" + grin.repeated(62) + ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString safe = Safe_File_Name(c.in);
        EXPECT_EQ(safe, c.out);
        EXPECT_LE(safe.toUtf8().size(), Max_File_Name_Bytes);
        EXPECT_TRUE(Is_Safe_File_Name(safe));
        EXPECT_EQ(Is_Safe_File_Name(c.in), c.in == c.out);
    }
    // A smaller bound, as for a name that needs room for a suffix.
    EXPECT_EQ(Safe_File_Name(QString(260, u'a') + ".avi", 250), QString(246, u'a') + ".avi");
}
