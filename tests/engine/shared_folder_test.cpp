// What a shared folder gives away, seen from the network: a complete
// servent scans a real folder tree and is asked over 127.0.0.1 for its web
// page and its files. Links that lead out, hidden entries, partial files and
// the program's own files must stay out of all of it.
#include "support/servent_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// The whole reply to one request, read until the servent closes.
QByteArray Ask(int port, const QByteArray& request, const std::function<void()>& meanwhile = {})
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!Wait_Until([&] { return s.state() == QAbstractSocket::ConnectedState; }))
        return {};
    s.write(request);
    s.flush();
    QByteArray got;
    Wait_Until([&] {
        if (meanwhile)
            meanwhile();
        got += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
    });
    return got + s.readAll();
}

const QByteArray Secret = "the bytes nobody shared";

// A shared folder with one file meant for others and everything else a
// careless scan would offer; an outside folder with a secret in it.
struct Shared_Tree {
    QTemporaryDir root;
    QString Share(const QString& rel = {}) const { return root.filePath("share/" + rel); }
    QString Outside(const QString& rel = {}) const { return root.filePath("outside/" + rel); }

    Shared_Tree()
    {
        QDir(root.path()).mkpath("share/.ssh");
        QDir(root.path()).mkpath("share/.git");
        QDir(root.path()).mkpath("outside/deep");
        Write_All(Share("song.mp3"), "music for all");
        for (const char* hidden : {".secret.txt", ".ssh/id_rsa", ".git/config"})
            Write_All(Share(hidden), Secret);
        for (const char* own : {"movie.avi.part", "quorvane.ini", "quorvane.lock", "quorvane.ini.Xq3bZk"})
            Write_All(Share(own), Secret);
        Write_All(Outside("passwords.txt"), Secret);
        Write_All(Outside("deep/key.txt"), Secret);
        QFile::link(Outside("passwords.txt"), Share("passwords.txt"));
        QFile::link(Outside("deep"), Share("deep"));
        QFile::link("../outside/passwords.txt", Share("relative.txt"));
    }
};

} // namespace

TEST(SharedFolder, OnlyWhatWasSharedIsListedAndServed)
{
    Shared_Tree t;
    Test_Servent U({{"databasepath", t.Share()}, {"scan_all", "1"}, {"web_interface_enabled", "1"}});
    U.Start();
    Servent& S = *U.s;
    ASSERT_EQ(S.Library.Count(), 1);
    EXPECT_EQ(S.Library.Item(1)->File_Name, "song.mp3");

    const QByteArray page = Ask(U.port, "GET / HTTP/1.0\r\nUser-Agent: Test\r\n\r\n");
    EXPECT_TRUE(page.contains("song.mp3")) << page.constData();
    for (const char* never : {"secret", "id_rsa", "config", "part", "quorvane", "passwords", "key.txt", "relative"})
        EXPECT_FALSE(page.contains(never)) << never;

    // No other index serves anything.
    for (int index = 2; index <= 12; ++index) {
        const QByteArray reply = Ask(U.port, "GET /get/" + QByteArray::number(index) + "/x HTTP/1.0\r\n\r\n");
        EXPECT_FALSE(reply.contains(Secret)) << index;
        EXPECT_TRUE(reply.startsWith("HTTP 404")) << index;
    }
}

TEST(SharedFolder, HiddenEntriesAreSharedWhenChosen)
{
    Shared_Tree t;
    Test_Servent U({{"databasepath", t.Share()}, {"scan_all", "1"}, {"share_hidden", "1"}});
    U.Start();
    QStringList names;
    for (const auto& f : U.s->Library.Entries())
        names << f->File_Name;
    names.sort();
    EXPECT_EQ(names, (QStringList{".secret.txt", "config", "id_rsa", "song.mp3"}));
}

TEST(SharedFolder, AFileReplacedByALinkAfterTheScanIsNotServed)
{
    Shared_Tree t;
    Test_Servent U({{"databasepath", t.Share()}, {"scan_all", "1"}});
    U.Start();
    Servent& S = *U.s;
    ASSERT_EQ(S.Library.Count(), 1);
    // Same size as the entry, so that nothing but the link tells them apart.
    Write_All(t.Outside("same.txt"), QByteArray("music for all").replace("music", "SECRT"));
    ASSERT_TRUE(QFile::remove(t.Share("song.mp3")));
    ASSERT_TRUE(QFile::link(t.Outside("same.txt"), t.Share("song.mp3")));

    const QByteArray reply =
        Ask(U.port, "GET /get/1/song.mp3 HTTP/1.0\r\n\r\n", [&] { S.uploads().tmr_Upload_Timer(); });
    EXPECT_FALSE(reply.contains("SECRT")) << reply.constData();
    ASSERT_EQ(S.uploads().lv_Upload.Count(), 1);
    EXPECT_EQ(S.uploads().lv_Upload.Sub(S.uploads().lv_Upload.Key(1), 2), "Error: Not a regular file");
}

TEST(SharedFolder, TheSettingsFolderIsNeverShared)
{
    // The servent's own folder shared whole: its settings (with the client
    // identifier), state and lock stay out, whatever the extension list says.
    Test_Servent U({{"scan_all", "1"}});
    Write_All(U.Path("notes.txt"), "mine");
    QDir(U.dir.path()).mkpath("sub");
    Write_All(U.Path("sub/notes.txt"), "mine");
    U.Start();
    U.s->C.txt_SearchPath = U.dir.path();
    U.s->Scan_Files();
    EXPECT_EQ(U.s->Library.Count(), 0);
    for (const auto& f : U.s->Library.Entries())
        ADD_FAILURE() << f->File_Path.toStdString();
}
