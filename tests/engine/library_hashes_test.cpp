// The servent hashes its shared files after each scan, off the event loop,
// keeps the hashes in a cache file beside the settings, and finds a file by
// its hash.
#include "support/servent_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

Sha1_Digest Sha1(const QByteArray& bytes)
{
    return *Sha1_Digest::From_Bytes(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1));
}

class Library_Hashing : public ::testing::Test {
protected:
    Library_Hashing()
    {
        // Two copies of one content, an empty file, a file larger than a hashing block.
        files = {{"a song.mp3", Pattern_Bytes(5000)},
                 {"copy of a song.mp3", Pattern_Bytes(5000)},
                 {"empty.mp3", {}},
                 {"large.mp3", Pattern_Bytes(3 * 1024 * 1024 + 7)}};
        for (const auto& [name, bytes] : files)
            Write_All(shared.filePath(name), bytes);
    }

    std::unique_ptr<Test_Servent> Start_Servent()
    {
        auto t =
            std::make_unique<Test_Servent>(QMap<QString, QString>{{"databasepath", shared.path()}, {"extlist", "mp3"}});
        QObject::connect(&t->s->Hashes, &Library_Hashes::Progress_Changed,
                         [this](const QString& text) { progress.push_back(text); });
        t->Start();
        return t;
    }

    static bool Done(const Servent& s) { return !s.Hashes.Busy() && s.C.lbl_Hashing.isEmpty(); }

    // Every shared file's hash is the SHA-1 of its bytes, and the file is found by it.
    void Expect_All_Hashed(const Servent& s)
    {
        ASSERT_EQ(s.Library.Count(), int(files.size()));
        for (int position = 1; position <= s.Library.Count(); ++position) {
            const Shared_File* f = s.Library.Item(position);
            SCOPED_TRACE(f->File_Name.toStdString());
            const auto expected = Sha1(Read_All(f->File_Path));
            ASSERT_EQ(s.Hashes.Sha1_Of(position), expected);
            const Shared_File* found = s.Library.Item(s.Hashes.Position_Of(expected));
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(Read_All(found->File_Path), Read_All(f->File_Path));
        }
    }

    QTemporaryDir shared;
    std::vector<std::pair<QString, QByteArray>> files;
    QStringList progress;
};

} // namespace

TEST_F(Library_Hashing, EveryFileIsHashedAfterTheScanWithItsProgressShown)
{
    auto t = Start_Servent();
    ASSERT_TRUE(Wait_Until([&] { return Done(*t->s); }, 20000));
    Expect_All_Hashed(*t->s);
    EXPECT_EQ(t->s->Hashes.Last_Hashed(), 4);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.front(), "Hashing 0 of 4 files");
    EXPECT_TRUE(progress.contains("Hashing 4 of 4 files")) << progress.join(" | ").toStdString();
    EXPECT_EQ(progress.back(), "");
    EXPECT_TRUE(QFile::exists(t->s->files().Hash_Cache_Path()));

    EXPECT_EQ(t->s->Hashes.Position_Of(Sha1("no such content")), 0);
    EXPECT_FALSE(t->s->Hashes.Sha1_Of(0));
    EXPECT_FALSE(t->s->Hashes.Sha1_Of(5));
}

TEST_F(Library_Hashing, TheHashingSaysWhenItSlowsDownForTheRelay)
{
    // The relay's traffic, as the connections count it: a million messages a second.
    auto t = std::make_unique<Test_Servent>(QMap<QString, QString>{{"databasepath", shared.path()}, {"extlist", "mp3"}});
    QTimer traffic;
    QObject::connect(&traffic, &QTimer::timeout, [&] { t->s->Stats.Count_Messages(1000); });
    traffic.start(1);
    QObject::connect(&t->s->Hashes, &Library_Hashes::Progress_Changed,
                     [this](const QString& text) { progress.push_back(text); });
    t->Start();
    ASSERT_TRUE(Wait_Until([&] { return Done(*t->s); }, 20000));
    Expect_All_Hashed(*t->s);
    const auto slowed = std::find_if(progress.begin(), progress.end(), [](const QString& text) {
        return text.startsWith("Hashing ") && text.endsWith(" of 4 files, slowed while the network is busy");
    });
    EXPECT_NE(slowed, progress.end()) << progress.join(" | ").toStdString();
    EXPECT_EQ(progress.back(), "");
}

TEST_F(Library_Hashing, ARestartHashesOnlyWhatChanged)
{
    QString folder;
    {
        auto first = Start_Servent();
        ASSERT_TRUE(Wait_Until([&] { return Done(*first->s); }, 20000));
        folder = first->dir.path();
        first->dir.setAutoRemove(false);
    }
    // The same program folder again: nothing is read from the files.
    Servent again(folder);
    again.C.txt_New_Connection.clear();
    again.Form_Load();
    ASSERT_TRUE(Wait_Until([&] { return Done(again); }, 20000));
    EXPECT_EQ(again.Hashes.Last_Hashed(), 0);
    Expect_All_Hashed(again);

    // One file changes, one is added, one goes: only the new content is hashed.
    Write_All(shared.filePath("a song.mp3"), Pattern_Bytes(6000));
    files[0].second = Pattern_Bytes(6000);
    QFile::remove(shared.filePath("empty.mp3"));
    files.erase(files.begin() + 2);
    Write_All(shared.filePath("new.mp3"), "new");
    files.push_back({"new.mp3", "new"});
    again.options().cmd_Rescan_Click();
    ASSERT_TRUE(Wait_Until([&] { return Done(again); }, 20000));
    EXPECT_EQ(again.Hashes.Last_Hashed(), 2);
    Expect_All_Hashed(again);
    again.Form_Unload();

    // The cache file keeps only shared files.
    const QByteArray cache = Read_All(QDir(folder).filePath("quorvane.hashes"));
    EXPECT_FALSE(cache.contains("empty.mp3"));
    EXPECT_TRUE(cache.contains("new.mp3"));
    QDir(folder).removeRecursively();
}
