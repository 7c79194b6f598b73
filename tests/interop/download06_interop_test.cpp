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
#include "interop/peer_lab.h"
#include "support/servent_fixture.h"

#include "library/base32.h"
#include "transfers/download_source.h"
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

// The servent's part, inside the namespace.
void Servent_Part(const QString& folder)
{
    const QString downloads = folder + QStringLiteral("/downloads");
    QDir().mkpath(downloads);
    Test_Servent t({{"connect06", "1"}, {"downloadpath", downloads}});
    t.Start();
    Servent& S = *t.s;
    const QString peer = Peer_Address + u':' + Peer_Port;
    const Sockets* up = nullptr;
    QElapsedTimer since_dial;
    ASSERT_TRUE(Wait_Until(
        [&] {
            if (S.connections().lv_Connections.Find(peer) == 0 &&
                (!since_dial.isValid() || since_dial.elapsed() > 1000)) {
                S.connections().Add_Connections_Text(peer);
                since_dial.start();
            }
            up = Peer_Up(S, peer);
            return up != nullptr;
        },
        120000))
        << S.connections().lv_Connections.Sub(peer, 2).toStdString();
    Say(QStringLiteral("UP"));

    // The peer answers no search before its library is ready, and drops a
    // repeated one: each try has words of its own.
    ListTable& results = S.searches().lv_Search[0];
    int row = 0;
    const QStringList searches = {QStringLiteral("lab alpha"), QStringLiteral("alpha song"),
                                  QStringLiteral("lab alpha song"), QStringLiteral("alpha")};
    for (const QString& words : searches) {
        S.searches().Set_txt_Search(0, words);
        S.searches().Do_Search(0);
        Wait_Until(
            [&] {
                for (int r = 1; r <= results.Count() && row == 0; ++r)
                    row = results.Text(r) == Their_File ? r : 0;
                return row != 0;
            },
            20000);
        if (row != 0)
            break;
    }
    ASSERT_NE(row, 0) << "no hit for " << Their_File.toStdString();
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
    ASSERT_EQ(status(), QStringLiteral("Complete"));
    const QString whole_path = downloads + u'/' + Their_File;
    const QByteArray whole = Read_All(whole_path);
    EXPECT_EQ(Base32_Encode(QCryptographicHash::hash(whole, QCryptographicHash::Sha1)), source.sha1);
    Say(QStringLiteral("GOT %1 bytes").arg(whole.size()));

    // A resume: the first 1000 bytes of the same content are there, the
    // rest comes as a part from byte 1000 and the whole is checked again.
    ASSERT_TRUE(QFile::rename(whole_path, downloads + QStringLiteral("/first.mp3")));
    D.Clear_Download();
    Write_All(whole_path + QStringLiteral(".part"), whole.left(1000));
    Download_File& file = D.Download_Files[Their_File];
    file.part = Their_File + QStringLiteral(".part");
    file.final_name = Their_File;
    file.sha1 = source.sha1;
    D.Queue_Download(Their_File, results.Value(row), location);
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(status()); }, 60000)) << status().toStdString();
    Say(QStringLiteral("RESUMED ") + status());
    EXPECT_EQ(status(), QStringLiteral("Complete"));
    EXPECT_EQ(Read_All(whole_path), whole);

    // The same with 1000 bytes that are not the file's: the peer's part is
    // appended after them (it is not the whole file again), and the hash
    // catches the result.
    ASSERT_TRUE(QFile::rename(whole_path, downloads + QStringLiteral("/second.mp3")));
    D.Clear_Download();
    Write_All(whole_path + QStringLiteral(".part"), QByteArray(1000, 'z'));
    Download_File& again = D.Download_Files[Their_File];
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
    QProcess servent;
    QProcessEnvironment child_env = QProcessEnvironment::systemEnvironment();
    child_env.insert(Child_Dir_Variable, ours.path());
    lab.Start_Servent_Part(servent, child_env, QStringLiteral("Interop06Download.*"));
    ASSERT_TRUE(servent.waitForStarted());
    Wait_Until([&] { return servent.state() == QProcess::NotRunning; }, 400000);
    const QString said = QString::fromUtf8(servent.readAll());
    std::cout << said.toStdString();
    EXPECT_EQ(servent.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("QV RESUMED Complete"))) << said.toStdString();

    // The bytes are the peer's own file.
    const QByteArray theirs = Read_All(lab.lab.filePath(QStringLiteral("share/")) + Their_File);
    EXPECT_FALSE(theirs.isEmpty());
    EXPECT_EQ(Read_All(ours.filePath(QStringLiteral("downloads/")) + Their_File), theirs);
}
