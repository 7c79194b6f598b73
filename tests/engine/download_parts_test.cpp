// A download from a servent of today a part at a time: closed ranges from
// the bytes on disk, the next part asked on the same connection while its
// source keeps it and on a new one when it does not, the row's progress going
// on across the parts, and a stop between two parts that closes the
// connection. The other side is a hand-driven source on 127.0.0.1, or a
// complete servent of ours behind a relay that counts the connections.
#include "support/cutting_relay.h"
#include "support/hand_source.h"
#include "support/servent_fixture.h"

#include "transfers/download_steps.h"
#include "transfers/format.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

constexpr qint64 Chunk = reception::Range_Chunk;
const QByteArray Big = Pattern_Bytes(int(2 * Chunk + 1000), 9);
const QByteArray Big_Sha1 = Sha1_Base32(Big);
const QString Name = QStringLiteral("parts.bin");

class Parts : public Hand_Download_Test {
protected:
    QString Status() const { return S.downloads().lv_Download.Sub(Name, Col_Status); }
    void Start()
    {
        S.downloads().lv_Download.Clear();
        S.downloads().store().Download_Files.clear();
        for (const QString& f : {Name, Name + ".part"})
            QFile::remove(Local(f));
        S.downloads().Queue_Download(Name, double(Big.size()), Tagged_Location(source.Port(), Big_Sha1));
    }
    // The request of the part from first to last, as we send it: the last
    // part of the file lets the connection go.
    QByteArray Asked(qint64 first, qint64 last) const
    {
        return "GET /uri-res/N2R?urn:sha1:" + Big_Sha1 +
               " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(source.Port()) +
               "\r\nUser-Agent: Quorvane\r\nRange: bytes=" + QByteArray::number(first) + '-' +
               QByteArray::number(last) + "\r\n" + (last + 1 == Big.size() ? "Connection: close\r\n" : "") + "\r\n";
    }
    static QByteArray Part(qint64 first, qint64 last, const QByteArray& version = "HTTP/1.1",
                           const QByteArray& fields = {})
    {
        return version + " 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(first) + '-' +
               QByteArray::number(last) + '/' + QByteArray::number(Big.size()) +
               "\r\nContent-Length: " + QByteArray::number(last - first + 1) + "\r\n" + fields + "\r\n" +
               Big.mid(first, last - first + 1);
    }
};

} // namespace

TEST_F(Parts, TheNextPartComesOnTheSameConnectionWhileItsSourceKeepsIt)
{
    struct Case {
        const char* what;
        QByteArray version;
        QByteArray fields;      // of the first part's reply
        bool source_closes;     // after the first part
        bool closes_when_asked; // the source lets the kept connection go as the next part is asked
        bool same_connection;
    };
    const Case cases[] = {
        {"a kept connection carries the next part", "HTTP/1.1", {}, false, false, true},
        {"Connection: close after a part: the next part on a new connection", "HTTP/1.1", "Connection: close\r\n", true,
         false, false},
        {"the same said but the connection left open: we close it and dial again", "HTTP/1.1", "Connection: close\r\n",
         false, false, false},
        {"an HTTP/1.0 reply without keep-alive is not asked again", "HTTP/1.0", {}, true, false, false},
        {"a kept connection let go as the next part is asked: dialled again", "HTTP/1.1", {}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        ASSERT_TRUE(source.Take_Request());
        EXPECT_EQ(source.request, Asked(0, Chunk - 1));
        source.Send(Part(0, Chunk - 1, c.version, c.fields));
        if (c.source_closes)
            source.peer->disconnectFromHost();
        bool same = false;
        if (c.closes_when_asked) {
            ASSERT_TRUE(source.Next_Request());
            EXPECT_EQ(source.request, Asked(Chunk, 2 * Chunk - 1));
            source.peer->abort();
            ASSERT_TRUE(source.Take_Request());
        } else {
            ASSERT_TRUE(source.Any_Request(&same));
        }
        EXPECT_EQ(same, c.same_connection);
        // The second request asks the next part from the bytes on disk,
        // whichever connection it came on.
        EXPECT_EQ(source.request, Asked(Chunk, 2 * Chunk - 1));
        if (same) {
            // Between two parts the row goes on showing the download's progress.
            EXPECT_TRUE(Status().startsWith(QLatin1String("49.98% "))) << Status().toStdString();
            EXPECT_EQ(S.downloads().lv_Download.Sub(Name, Col_Size), "1048576 of 2098152");
        }
        source.Send(Part(Chunk, 2 * Chunk - 1));
        ASSERT_TRUE(source.Next_Request());
        EXPECT_EQ(source.request, Asked(2 * Chunk, Big.size() - 1));
        source.Send(Part(2 * Chunk, Big.size() - 1));
        ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(Status()); })) << Status().toStdString();
        EXPECT_EQ(Status(), Verified_Status);
        EXPECT_EQ(Read_All(Local(Name)), Big);
        EXPECT_EQ(S.downloads().Downloads_Running, 0);
        source.peer->abort();
    }
}

TEST_F(Parts, APartShorterThanAskedIsFollowedFromWhereItEnded)
{
    // A servent may send less than the range asked (the real peer gives the
    // first part of a connection half a megabyte): the next part starts at
    // the end of the bytes on disk, on the same connection.
    Start();
    ASSERT_TRUE(source.Take_Request());
    source.Send(Part(0, Chunk / 2 - 1));
    ASSERT_TRUE(source.Next_Request());
    EXPECT_EQ(source.request, Asked(Chunk / 2, Chunk / 2 + Chunk - 1));
    source.Send(Part(Chunk / 2, Chunk / 2 + Chunk - 1));
    ASSERT_TRUE(source.Next_Request());
    EXPECT_EQ(source.request, Asked(Chunk / 2 + Chunk, Big.size() - 1));
    source.Send(Part(Chunk / 2 + Chunk, Big.size() - 1));
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(Status()); })) << Status().toStdString();
    EXPECT_EQ(Status(), Verified_Status);
    EXPECT_EQ(Read_All(Local(Name)), Big);
    EXPECT_FALSE(source.server.hasPendingConnections());
}

TEST_F(Parts, AStopBetweenTwoPartsClosesTheConnection)
{
    struct Case {
        const char* what;
        bool pause; // else the user's abort
        QString status;
    };
    const Case cases[] = {
        {"abort", false, QStringLiteral("Error-Aborted(1048576)")},
        {"pause of every transfer", true, QStringLiteral("Paused at 1,048,576 bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        ASSERT_TRUE(source.Take_Request());
        source.Send(Part(0, Chunk - 1));
        ASSERT_TRUE(source.Next_Request());
        if (c.pause)
            S.downloads().Set_Paused(true);
        else
            S.downloads().Abort_Download(Name);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(S.downloads().Downloads_Running, 0);
        EXPECT_TRUE(Wait_Until([&] { return source.peer->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(Read_All(Local(Name + ".part")), Big.left(int(Chunk)));
        S.downloads().Set_Paused(false);
        if (c.pause) {
            // The end of the pause goes on from the bytes on disk, on a new connection.
            ASSERT_TRUE(source.Take_Request());
            EXPECT_EQ(source.request, Asked(Chunk, 2 * Chunk - 1));
            S.downloads().Abort_Download(Name);
        }
        source.peer->abort();
    }
}

TEST(PartsFromOurServent, AFileOfSeveralPartsComesOnOneConnectionAndIsVerified)
{
    QTemporaryDir share, downloads;
    const QString name = QStringLiteral("long clip.mp3");
    const QByteArray file = Pattern_Bytes(int(3 * Chunk + 12345), 5);
    Write_All(share.filePath(name), file);
    Test_Servent A({{"databasepath", share.path()}});
    Test_Servent B({{"downloadpath", downloads.path()}});
    A.Start();
    B.Start();
    A.s->uploads().Set_sld_Throttle(5);
    ASSERT_TRUE(Wait_Until([&] { return A.s->Hashes.Sha1_Of(1).has_value(); }, 10000));
    Cutting_Relay relay(QHostAddress::LocalHost, A.port);

    Downloads& d = B.s->downloads();
    d.Queue_Download(name, double(file.size()), Tagged_Location(relay.Port(), Sha1_Base32(file), 1));
    const auto status = [&] { return d.lv_Download.Sub(name, Col_Status); };
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(status()); }, 60000)) << status().toStdString();
    EXPECT_EQ(status(), Verified_Status);
    EXPECT_EQ(Read_All(QDir(downloads.path()).filePath(name)), file);

    // Four parts, asked one after the other on the one connection A accepted.
    EXPECT_EQ(relay.connections, 1);
    const QList<QByteArray> heads = relay.Heads_On(1);
    ASSERT_EQ(heads.size(), 4);
    for (int k = 0; k < 4; ++k) {
        const qint64 first = k * Chunk;
        const qint64 last = std::min<qint64>(first + Chunk, file.size()) - 1;
        EXPECT_TRUE(heads[k].contains("\r\nRange: bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last) +
                                      "\r\n"))
            << heads[k].toStdString();
        EXPECT_EQ(heads[k].contains("Connection: close"), k == 3) << heads[k].toStdString();
    }
}
