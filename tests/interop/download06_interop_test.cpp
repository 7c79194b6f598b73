// Quorvane downloading from a real 0.6 servent: the peer of ../shared/peers
// runs in a loopback-only network namespace of this test's own, with a
// second address on its loopback that our servent takes for a public one, so
// that it dials the peer directly. A complete servent of ours runs in the
// same namespace (this test program started again inside it, in the
// servent's part): it joins the peer as a leaf, finds "lab alpha song.mp3"
// by a search, downloads it by content (N2R) and checks it against the urn
// of the hit; then it resumes the same content from a partial file of its
// first 1000 bytes, which the peer answers with a part, and once more from
// 1000 bytes of other content, which the hash then catches.
//
// A second lab shares a file of several parts instead, reached through a
// relay of the test's that cuts the first connection in the middle of the
// second part: the row reads interrupted, the user resumes it, and the rest
// comes on a new connection from the bytes on disk, verified at the end.
#include "interop/peer_lab.h"
#include "support/cutting_relay.h"
#include "support/servent_fixture.h"

#include "library/base32.h"
#include "transfers/download_source.h"
#include "transfers/download_steps.h"
#include "transfers/format.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Apart from the leaf test's, so that both can run at once.
const QString Peer_Port = QStringLiteral("6351");
const QString Peer_Address = QStringLiteral("198.51.100.20");
const QString Their_File = QStringLiteral("lab alpha song.mp3");
const QString Child_Dir_Variable = QStringLiteral("QV_DOWNLOAD_INTEROP_CHILD_DIR");
// The lab of the cut, with a file of its own.
const QString Cut_Peer_Port = QStringLiteral("6353");
const QString Long_File = QStringLiteral("lab gamma long take.mp3");
constexpr int Long_File_Size = 3 * 1024 * 1024 + 517;
const QString Cut_Child_Dir_Variable = QStringLiteral("QV_DOWNLOAD_CUT_INTEROP_CHILD_DIR");

// Joins the peer at port as a leaf and searches until a hit for file
// comes, trying each text of searches in turn; the hit's row, 0 when none.
int Find_At_Peer(Servent& S, const QString& port, const QString& file, const QStringList& searches)
{
    const QString peer = Peer_Address + u':' + port;
    const Sockets* up = nullptr;
    QElapsedTimer since_dial;
    const bool joined = Wait_Until(
        [&] {
            if (S.connections().lv_Connections.Find(peer) == 0 &&
                (!since_dial.isValid() || since_dial.elapsed() > 1000)) {
                S.connections().Add_Connections_Text(peer);
                since_dial.start();
            }
            up = Peer_Up(S, peer);
            return up != nullptr;
        },
        120000);
    if (!joined) {
        ADD_FAILURE() << "not joined: " << S.connections().lv_Connections.Sub(peer, 2).toStdString();
        return 0;
    }
    Say(QStringLiteral("UP"));

    // The peer answers no search before its library is ready, and drops a
    // repeated one: each try has words of its own.
    ListTable& results = S.searches().lv_Search[0];
    int row = 0;
    for (const QString& words : searches) {
        S.searches().Set_txt_Search(0, words);
        S.searches().Do_Search(0);
        Wait_Until(
            [&] {
                for (int r = 1; r <= results.Count() && row == 0; ++r)
                    row = results.Text(r) == file ? r : 0;
                return row != 0;
            },
            20000);
        if (row != 0)
            break;
    }
    return row;
}

// The servent's part, inside the namespace.
void Servent_Part(const QString& folder)
{
    const QString downloads = folder + QStringLiteral("/downloads");
    QDir().mkpath(downloads);
    Test_Servent t({{"connect06", "1"}, {"downloadpath", downloads}});
    t.Start();
    Servent& S = *t.s;
    const int row = Find_At_Peer(S, Peer_Port, Their_File,
                                 {QStringLiteral("lab alpha"), QStringLiteral("alpha song"),
                                  QStringLiteral("lab alpha song"), QStringLiteral("alpha")});
    ASSERT_NE(row, 0) << "no hit for " << Their_File.toStdString();
    ListTable& results = S.searches().lv_Search[0];
    const QString location = results.Sub(row, 4);
    const Download_Source source = Parse_Download_Source(location);
    Say(QStringLiteral("HIT ") + location);
    EXPECT_TRUE(source.http11);
    ASSERT_FALSE(source.sha1.isEmpty()) << location.toStdString();
    EXPECT_EQ(source.address, Peer_Address);

    // The whole file, by content, checked against the hit's urn.
    Downloads& D = S.downloads();
    D.Queue_Download(Their_File, results.Value(row), location);
    const auto status = [&] { return D.lv_Download.Sub(Their_File, Col_Status); };
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(status()); }, 60000)) << status().toStdString();
    Say(QStringLiteral("STATUS ") + status());
    ASSERT_EQ(status(), Verified_Status);
    const QString whole_path = downloads + u'/' + Their_File;
    const QByteArray whole = Read_All(whole_path);
    EXPECT_EQ(Base32_Encode(QCryptographicHash::hash(whole, QCryptographicHash::Sha1)), source.sha1);
    Say(QStringLiteral("GOT %1 bytes").arg(whole.size()));

    // A resume: the first 1000 bytes of the same content are there, the
    // rest comes as a part from byte 1000 and the whole is checked again.
    ASSERT_TRUE(QFile::rename(whole_path, downloads + QStringLiteral("/first.mp3")));
    D.Clear_Download();
    Write_All(whole_path + QStringLiteral(".part"), whole.left(1000));
    Download_File& file = D.store().Download_Files[Their_File];
    file.part = Their_File + QStringLiteral(".part");
    file.final_name = Their_File;
    file.sha1 = source.sha1;
    D.Queue_Download(Their_File, results.Value(row), location);
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(status()); }, 60000)) << status().toStdString();
    Say(QStringLiteral("RESUMED ") + status());
    EXPECT_EQ(status(), Verified_Status);
    EXPECT_EQ(Read_All(whole_path), whole);

    // The same with 1000 bytes that are not the file's: the peer's part is
    // appended after them (it is not the whole file again), and the hash
    // catches the result.
    ASSERT_TRUE(QFile::rename(whole_path, downloads + QStringLiteral("/second.mp3")));
    D.Clear_Download();
    Write_All(whole_path + QStringLiteral(".part"), QByteArray(1000, 'z'));
    Download_File& again = D.store().Download_Files[Their_File];
    again.part = Their_File + QStringLiteral(".part");
    again.final_name = Their_File;
    again.sha1 = source.sha1;
    D.Queue_Download(Their_File, results.Value(row), location);
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(status()); }, 60000)) << status().toStdString();
    Say(QStringLiteral("WRONG START ") + status());
    EXPECT_EQ(status(), Damaged_Status);
    EXPECT_EQ(Read_All(whole_path + QString::fromUtf16(Damaged_Suffix)), QByteArray(1000, 'z') + whole.mid(1000));
    ASSERT_TRUE(QFile::rename(downloads + QStringLiteral("/second.mp3"), whole_path));
}

// The servent's part of the cut: the hit's source is reached through the
// relay, dialled directly as a source the user named, its tags kept.
void Cut_Servent_Part(const QString& folder)
{
    const QString downloads = folder + QStringLiteral("/downloads");
    QDir().mkpath(downloads);
    Test_Servent t({{"connect06", "1"}, {"downloadpath", downloads}});
    t.Start();
    Servent& S = *t.s;
    const int row = Find_At_Peer(S, Cut_Peer_Port, Long_File,
                                 {QStringLiteral("gamma long"), QStringLiteral("lab gamma"),
                                  QStringLiteral("long take"), QStringLiteral("gamma")});
    ASSERT_NE(row, 0) << "no hit for " << Long_File.toStdString();
    ListTable& results = S.searches().lv_Search[0];
    const Download_Source source = Parse_Download_Source(results.Sub(row, 4));
    ASSERT_FALSE(source.sha1.isEmpty()) << results.Sub(row, 4).toStdString();
    ASSERT_EQ(qint64(results.Value(row)), Long_File_Size);

    // The first connection is cut half-way through the second part.
    constexpr qint64 Cut_After = reception::Range_Chunk + reception::Range_Chunk / 2;
    Cutting_Relay relay(QHostAddress(Peer_Address), Cut_Peer_Port.toInt(), 1, Cut_After);
    relay.on_head = [](int connection, const QByteArray& head) {
        const qsizetype range = head.indexOf("Range:");
        Say(QStringLiteral("ASK [connection %1] %2 %3")
                .arg(connection)
                .arg(QString::fromLatin1(head.left(head.indexOf("\r\n"))))
                .arg(range >= 0 ? QString::fromLatin1(head.mid(range, head.indexOf("\r\n", range) - range))
                                : QString()));
    };
    const QString relayed = QStringLiteral("127.0.0.1:%1:%2:%3:").arg(relay.Port()).arg(source.index, source.id) +
                            Direct_Source + Source_Tags(source.http11, source.sha1);
    Downloads& D = S.downloads();
    D.Queue_Download(Long_File, results.Value(row), relayed);
    const auto status = [&] { return D.lv_Download.Sub(Long_File, Col_Status); };
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(status()); }, 120000)) << status().toStdString();
    Say(QStringLiteral("CUT ") + status());
    EXPECT_TRUE(relay.cut);
    EXPECT_TRUE(status().startsWith(QLatin1String("Interrupted at "))) << status().toStdString();
    // The peer kept the connection for the second part, which the cut ended.
    EXPECT_EQ(relay.Heads_On(1).size(), 2);
    const QString part = downloads + u'/' + Long_File + QStringLiteral(".part");
    const qint64 kept = QFileInfo(part).size();
    EXPECT_GT(kept, reception::Range_Chunk);
    EXPECT_LT(kept, Cut_After);

    // The user resumes the row, as the list offers it.
    D.Resume_Download(Long_File);
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(status()); }, 120000)) << status().toStdString();
    Say(QStringLiteral("CUT RESUMED ") + status());
    EXPECT_EQ(status(), Verified_Status);
    EXPECT_EQ(relay.connections, 2);
    const QList<QByteArray> again = relay.Heads_On(2);
    ASSERT_FALSE(again.isEmpty());
    EXPECT_TRUE(again.front().contains("\r\nRange: bytes=" + QByteArray::number(kept) + '-'))
        << again.front().toStdString();
    const QByteArray whole = Read_All(downloads + u'/' + Long_File);
    EXPECT_EQ(whole.size(), Long_File_Size);
    EXPECT_EQ(Base32_Encode(QCryptographicHash::hash(whole, QCryptographicHash::Sha1)), source.sha1);
}

} // namespace

TEST(Interop06Download, FindsDownloadsByContentResumesAndVerifies)
{
    const QString child_dir = qEnvironmentVariable(qPrintable(Child_Dir_Variable));
    if (!child_dir.isEmpty()) {
        Servent_Part(child_dir);
        return;
    }

    Namespace_Lab lab;
    if (const QString why = lab.Start(QStringLiteral("qvdown"), Peer_Port, Peer_Address); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    QTemporaryDir ours;
    QProcessEnvironment child_env = QProcessEnvironment::systemEnvironment();
    child_env.insert(Child_Dir_Variable, ours.path());
    const QString said = lab.Run_Servent_Part(child_env, QStringLiteral("Interop06Download.FindsDownloads*"));
    EXPECT_TRUE(said.contains(QStringLiteral("QV RESUMED Complete"))) << said.toStdString();

    // The bytes are the peer's own file.
    const QByteArray theirs = Read_All(lab.lab.filePath(QStringLiteral("share/")) + Their_File);
    EXPECT_FALSE(theirs.isEmpty());
    EXPECT_EQ(Read_All(ours.filePath(QStringLiteral("downloads/")) + Their_File), theirs);
}

TEST(Interop06Download, ResumesAfterACutInTheMiddleOfAPartAndVerifies)
{
    const QString child_dir = qEnvironmentVariable(qPrintable(Cut_Child_Dir_Variable));
    if (!child_dir.isEmpty()) {
        Cut_Servent_Part(child_dir);
        return;
    }

    // The peer shares only the long file: a shared folder given before its
    // start keeps the lab's small samples out.
    Namespace_Lab lab;
    const QByteArray theirs = Non_Repeating_Bytes(Long_File_Size);
    QDir().mkpath(lab.lab.filePath(QStringLiteral("share")));
    Write_All(lab.lab.filePath(QStringLiteral("share/")) + Long_File, theirs);
    if (const QString why = lab.Start(QStringLiteral("qvcut"), Cut_Peer_Port, Peer_Address); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    QTemporaryDir ours;
    QProcessEnvironment child_env = QProcessEnvironment::systemEnvironment();
    child_env.insert(Cut_Child_Dir_Variable, ours.path());
    const QString said = lab.Run_Servent_Part(child_env, QStringLiteral("Interop06Download.ResumesAfterACut*"));
    EXPECT_TRUE(said.contains(QStringLiteral("QV CUT RESUMED Complete, SHA-1 verified"))) << said.toStdString();
    EXPECT_EQ(Read_All(ours.filePath(QStringLiteral("downloads/")) + Long_File), theirs);
}
