// One running copy per settings folder: a second start on the same folder
// hands its window request to the first and never writes the first one's files.
#include "program_run.h"

#include <QDir>
#include <QLockFile>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

TEST(ProgramInstance, SecondStartOnTheSameFolderHandsOnAndChangesNoFile)
{
    Program_Folder f;
    auto first = f.Start();
    ASSERT_TRUE(Wait_Until([&] { return Accepts(f.port); }, 10000));
    // What the first copy will keep: its own files, not the second one's.
    Write_All(f.Path("quorvane.net"), "127.0.0.1:9\r\nDONE\r\n");
    const QByteArray ini = Read_All(f.Path("quorvane.ini"));

    auto second = f.Start();
    ASSERT_TRUE(Ends(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QString said = QString::fromLocal8Bit(second->readAllStandardError());
    EXPECT_TRUE(said.contains("already running")) << said.toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(f.dir.path()))) << said.toStdString();
    EXPECT_FALSE(said.contains("port")) << said.toStdString();
    EXPECT_TRUE(Wait_Until([&] { return first->readAllStandardError().contains("asked for the window"); }));
    EXPECT_EQ(Read_All(f.Path("quorvane.net")), QByteArray("127.0.0.1:9\r\nDONE\r\n"));
    EXPECT_EQ(Read_All(f.Path("quorvane.ini")), ini);
    EXPECT_TRUE(Accepts(f.port)); // the first copy serves on

    first->terminate();
    ASSERT_TRUE(Ends(*first));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST(ProgramInstance, AMagnetLinkGivenToASecondStartIsOpenedByTheFirst)
{
    Program_Folder f;
    auto first = f.Start();
    ASSERT_TRUE(Wait_Until([&] { return Accepts(f.port); }, 10000));
    const struct {
        const char* link;
        const char* done;
    } cases[] = {
        {"magnet:?dn=clip.mp3&xs=http%3A%2F%2F127.0.0.1%3A6350%2Fget%2F7%2Fclip%2520one.mp3",
         "magnet link: downloading clip one.mp3 from 127.0.0.1:6350"},
        {"magnet:?dn=some+song.mp3&xs=http://127.0.0.1:6350/uri-res/N2R", "magnet link: searching for some song.mp3"},
        {"magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5&dn=Tom+Jerry.mp3",
         "magnet link: searching for Tom Jerry.mp3"},
        {"magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5",
         "magnet link: searching for urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"},
    };
    QByteArray said_by_first;
    for (const auto& c : cases) {
        auto second = f.Start({QString::fromLatin1(c.link)});
        ASSERT_TRUE(Ends(*second));
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(second->readAllStandardError().contains("and to open the magnet link"));
        EXPECT_TRUE(Wait_Until([&] {
            said_by_first += first->readAllStandardError();
            return said_by_first.contains(c.done);
        })) << said_by_first.toStdString();
    }
    first->terminate();
    ASSERT_TRUE(Ends(*first));
}

TEST(ProgramInstance, FolderHeldByACopyThatDoesNotAnswerIsRefusedByName)
{
    Program_Folder f;
    QLockFile held(f.Path("quorvane.lock")); // a live holder with no socket
    ASSERT_TRUE(held.tryLock(0));
    const QByteArray ini = Read_All(f.Path("quorvane.ini"));

    auto p = f.Start();
    ASSERT_TRUE(Ends(*p));
    EXPECT_EQ(p->exitCode(), 1);
    const QString said = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(f.dir.path()))) << said.toStdString();
    EXPECT_EQ(Read_All(f.Path("quorvane.ini")), ini);
    EXPECT_FALSE(QFile::exists(f.Path("quorvane.net")));
    EXPECT_FALSE(Accepts(f.port));
}
