// A real 0.6 servent downloading from Quorvane: the peer of ../shared/peers
// runs in a loopback-only network namespace of this test's own, and a
// complete servent of ours runs in the same namespace (this test program
// started again inside it, in the servent's part), sharing a file of several
// megabytes whose bytes never repeat. Once the file is hashed, the servent's
// part gives the peer a magnet naming the file's urn and an address that
// leads to our servent through a small relay of the test's; the relay cuts
// the first connection after a megabyte, so the peer asks for the rest by
// ranges on a connection it keeps, and the bytes it ends with must be ours.
// Every request is printed with its head and connection.
#include "interop/peer_lab.h"
#include "support/cutting_relay.h"
#include "support/servent_fixture.h"

#include "library/base32.h"
#include "library/urn.h"
#include "transfers/format.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Apart from the other interop tests', so that all can run at once.
const QString Peer_Port = QStringLiteral("6352");
const QString Peer_Address = QStringLiteral("198.51.100.20");
const QString Our_File = QStringLiteral("qv upload sample.mp3");
constexpr int Our_File_Size = 3 * 1024 * 1024 + 517;
const QString Child_Dir_Variable = QStringLiteral("QV_UPLOAD_INTEROP_CHILD_DIR");
const QString Lab_Variable = QStringLiteral("QV_UPLOAD_INTEROP_LAB");
const QString Ns_Variable = QStringLiteral("QV_UPLOAD_INTEROP_NS");

QString Sha1_Base32(const QByteArray& bytes)
{
    return QString::fromLatin1(Base32_Encode(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1)));
}

// The servent's part, inside the namespace: share, hash, hand the peer the
// magnet, serve until the peer's copy is done.
void Servent_Part(const QString& folder, const QString& lab, const QString& ns)
{
    const QString share = folder + QStringLiteral("/share");
    QDir().mkpath(share);
    const QByteArray bytes = Non_Repeating_Bytes(Our_File_Size);
    Write_All(share + u'/' + Our_File, bytes);
    Test_Servent t({{"databasepath", share}});
    t.Start();
    Servent& S = *t.s;
    S.uploads().Set_sld_Throttle(5); // the fastest tick: the peer's pace, not ours, is measured
    ASSERT_TRUE(Wait_Until([&] { return S.Hashes.Sha1_Of(1).has_value(); }, 30000));
    const QString urn = QString::fromLatin1(Sha1_Urn(*S.Hashes.Sha1_Of(1)));
    ASSERT_EQ(urn, QStringLiteral("urn:sha1:") + Sha1_Base32(bytes));

    // The relay prints the head of each request the peer sends, so that the
    // output shows its ranges and whether it asked again on the same
    // connection; it cuts the first connection after a megabyte of ours, as
    // a link that fails midway, so that the peer has to ask for the rest.
    Cutting_Relay recorder(QHostAddress::LocalHost, t.port, 1, 1000000);
    recorder.on_head = [](int connection, const QByteArray& head) {
        for (const QByteArray& line : head.split('\n'))
            if (!line.trimmed().isEmpty())
                Say(QStringLiteral("PEER ASKS [connection %1] %2")
                        .arg(connection)
                        .arg(QString::fromLatin1(line.trimmed())));
    };
    QString name = Our_File;
    name.replace(u' ', u'+');
    const QString magnet = QStringLiteral("magnet:?xt=%1&dn=%2&xs=http://127.0.0.1:%3/uri-res/N2R?%1")
                               .arg(urn, name, QString::number(recorder.Port()));
    Say(QStringLiteral("MAGNET ") + magnet);
    const QString script = Peers_Dir() + QStringLiteral("/run-peer.sh");
    // The peer's shell answers once its socket is up (a few seconds after
    // its start); the download then starts on its own.
    QString added;
    ASSERT_TRUE(Wait_Until(
        [&] {
            added = Run_Program(script,
                                {QStringLiteral("shell"), ns, lab, QStringLiteral("download add '%1'").arg(magnet)});
            if (!added.contains(QLatin1String("connect() failed")))
                return true;
            Pump(1000);
            return false;
        },
        60000))
        << added.toStdString();
    Say(QStringLiteral("ADD ") + added.simplified());

    // Serve until the peer moved its finished copy to its done folder,
    // printing each request as it is answered.
    const QString theirs = lab + QStringLiteral("/dl/done/") + Our_File;
    std::map<QString, QString> seen; // row key -> what was printed for it
    int requests = 0;
    const auto note_rows = [&] {
        ListTable& rows = S.uploads().lv_Upload;
        for (int r = rows.Count(); r >= 1; --r) {
            const QString key = rows.Key(r);
            if (seen.count(key))
                continue;
            const int socket = rows.Sub(r, Col_Socket).toInt();
            QString line = QStringLiteral("REQUEST %1 from %2").arg(++requests).arg(rows.Sub(r, 1));
            if (S.connections().Has_Rec(socket))
                line += QStringLiteral(":%1 bytes %2-%3")
                            .arg(S.Socks.Peer_Port(socket))
                            .arg(S.connections().Rec(socket).Transfer.Trans_Start)
                            .arg(S.connections().Rec(socket).Transfer.Trans_End - 1);
            seen[key] = line;
            Say(line);
        }
    };
    const bool done = Wait_Until(
        [&] {
            note_rows();
            return QFileInfo(theirs).size() == Our_File_Size;
        },
        180000);
    Pump(500);
    note_rows();
    const QString shown = Run_Program(script, {QStringLiteral("shell"), ns, lab, QStringLiteral("downloads")}, 20000);
    Say(QStringLiteral("PEER DOWNLOADS ") + shown.simplified());
    ASSERT_TRUE(done) << "the peer did not finish; its downloads: " << shown.toStdString();
    EXPECT_GE(requests, 1);
    EXPECT_EQ(Sha1_Base32(Read_All(theirs)), Sha1_Base32(bytes));
    EXPECT_EQ(int(recorder.heads.size()), requests);
    // The cut left the peer a part to ask for by range, and it asked the
    // parts that followed on the connection it kept.
    EXPECT_GE(recorder.connections, 2);
    EXPECT_TRUE(std::any_of(recorder.heads.begin(), recorder.heads.end(),
                            [](const auto& head) { return head.second.contains("\nRange: bytes="); }));
    qsizetype most = 0;
    for (int connection = 1; connection <= recorder.connections; ++connection)
        most = std::max(most, recorder.Heads_On(connection).size());
    EXPECT_GE(most, 2) << "no request followed another on one connection";
    Say(QStringLiteral("DONE %1 bytes in %2 requests on %3 connections")
            .arg(Our_File_Size)
            .arg(requests)
            .arg(recorder.connections));
}

} // namespace

TEST(Interop06Upload, PeerDownloadsOurFileByContentAndItsHashMatches)
{
    const QString child_dir = qEnvironmentVariable(qPrintable(Child_Dir_Variable));
    if (!child_dir.isEmpty()) {
        Servent_Part(child_dir, qEnvironmentVariable(qPrintable(Lab_Variable)),
                     qEnvironmentVariable(qPrintable(Ns_Variable)));
        return;
    }

    // The peer has an address of its own, so that ours (127.0.0.1) is not taken for the peer's.
    Namespace_Lab lab;
    if (const QString why = lab.Start(QStringLiteral("qvup"), Peer_Port, Peer_Address); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    QTemporaryDir ours;
    QProcessEnvironment child_env = QProcessEnvironment::systemEnvironment();
    child_env.insert(Child_Dir_Variable, ours.path());
    child_env.insert(Lab_Variable, lab.lab.path());
    child_env.insert(Ns_Variable, lab.ns);
    lab.Run_Servent_Part(child_env, QStringLiteral("Interop06Upload.*"));

    // What the peer's log says of the transfer, for the record.
    QFile log(lab.lab.filePath(QStringLiteral("gtkg.log")));
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray& line : log.readAll().split('\n'))
            if (line.contains(Our_File.toUtf8()) || line.contains("uri-res") || line.contains("Range"))
                std::cout << "PEER " << line.toStdString() << std::endl;

    // The bytes the peer kept are the ones we shared.
    const QByteArray kept = Read_All(lab.lab.filePath(QStringLiteral("dl/done/")) + Our_File);
    EXPECT_EQ(kept.size(), Our_File_Size);
    EXPECT_EQ(Sha1_Base32(kept), Sha1_Base32(Non_Repeating_Bytes(Our_File_Size)));
}
