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
#include "support/servent_fixture.h"

#include "library/base32.h"
#include "library/urn.h"
#include "transfers/format.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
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

// Bytes from a seeded generator: no block of them repeats, so a part
// written at the wrong offset changes the hash.
QByteArray Non_Repeating_Bytes(int n)
{
    QRandomGenerator random(20261216);
    QByteArray bytes(n, Qt::Uninitialized);
    for (int k = 0; k < n; ++k)
        bytes[k] = char(random.bounded(256));
    return bytes;
}

QString Sha1_Base32(const QByteArray& bytes)
{
    return QString::fromLatin1(Base32_Encode(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1)));
}

// Stands between the peer and our servent, passing bytes both ways, and
// prints the head of each request the peer sends, so that the test output
// shows its ranges and whether it asked again on the same connection. The
// first connection is cut once cut_after bytes of ours went through, as a
// link that fails midway, so that the peer has to ask for the rest.
struct Request_Recorder {
    QTcpServer server;
    int connections = 0;
    int requests = 0;
    int ranged = 0;                   // requests with a Range
    std::map<int, int> on_connection; // connection -> its requests
    qint64 cut_after;

    Request_Recorder(int servent_port, qint64 cut) : cut_after(cut)
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, servent_port] {
            while (QTcpSocket* from_peer = server.nextPendingConnection()) {
                const int connection = ++connections;
                auto* to_us = new QTcpSocket(from_peer);
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(to_us, &QTcpSocket::connected, [to_us, pending] {
                    to_us->write(*pending);
                    pending->clear();
                });
                QObject::connect(from_peer, &QTcpSocket::readyRead, [this, from_peer, to_us, pending, connection] {
                    const QByteArray bytes = from_peer->readAll();
                    // A download's requests carry no body: all the peer sends is heads.
                    for (const QByteArray& head : bytes.split('\n'))
                        if (!head.trimmed().isEmpty())
                            Say(QStringLiteral("PEER ASKS [connection %1] %2")
                                    .arg(connection)
                                    .arg(QString::fromLatin1(head.trimmed())));
                    const int heads = int(bytes.count("\r\n\r\n"));
                    requests += heads;
                    on_connection[connection] += heads;
                    ranged += int(bytes.count("\nRange: bytes="));
                    if (to_us->state() == QAbstractSocket::ConnectedState)
                        to_us->write(bytes);
                    else
                        pending->append(bytes);
                });
                auto passed = std::make_shared<qint64>(0);
                QObject::connect(to_us, &QTcpSocket::readyRead, [this, from_peer, to_us, passed, connection] {
                    const QByteArray bytes = to_us->readAll();
                    if (connection != 1 || *passed + bytes.size() < cut_after) {
                        *passed += bytes.size();
                        from_peer->write(bytes);
                        return;
                    }
                    from_peer->write(bytes.left(cut_after - *passed));
                    *passed = cut_after;
                    Say(QStringLiteral("CUT [connection 1] after %1 bytes").arg(cut_after));
                    to_us->abort();
                    from_peer->disconnectFromHost();
                });
                QObject::connect(to_us, &QTcpSocket::disconnected, from_peer, &QTcpSocket::disconnectFromHost);
                QObject::connect(from_peer, &QTcpSocket::disconnected, to_us, &QTcpSocket::disconnectFromHost);
                QObject::connect(from_peer, &QTcpSocket::disconnected, from_peer, &QObject::deleteLater);
                to_us->connectToHost(QHostAddress::LocalHost, quint16(servent_port));
            }
        });
    }
    int Port() const { return server.serverPort(); }
};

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

    Request_Recorder recorder(t.port, 1000000);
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
                            .arg(S.connections().Rec(socket).Trans_Start)
                            .arg(S.connections().Rec(socket).Trans_End - 1);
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
    EXPECT_EQ(recorder.requests, requests);
    // The cut left the peer a part to ask for by range, and it asked the
    // parts that followed on the connection it kept.
    EXPECT_GE(recorder.connections, 2);
    EXPECT_GE(recorder.ranged, 1);
    int most = 0;
    for (const auto& [connection, count] : recorder.on_connection)
        most = std::max(most, count);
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
    QProcess servent;
    QProcessEnvironment child_env = QProcessEnvironment::systemEnvironment();
    child_env.insert(Child_Dir_Variable, ours.path());
    child_env.insert(Lab_Variable, lab.lab.path());
    child_env.insert(Ns_Variable, lab.ns);
    lab.Start_Servent_Part(servent, child_env, QStringLiteral("Interop06Upload.*"));
    ASSERT_TRUE(servent.waitForStarted());
    Wait_Until([&] { return servent.state() == QProcess::NotRunning; }, 400000);
    const QString said = QString::fromUtf8(servent.readAll());
    std::cout << said.toStdString();
    EXPECT_EQ(servent.exitCode(), 0) << said.toStdString();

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
