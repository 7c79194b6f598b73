// Uploads to today's HTTP clients: closed ranges answered 206, a range beyond
// the file 416, a file asked for by its content (/uri-res/N2R?urn:sha1:...),
// the urn in the reply, 503 with Retry-After when the slots are taken, and the
// connection kept for the next request, pipelined or not.
#include "support/servent_fixture.h"

#include "library/urn.h"
#include "transfers/format.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// One reply read off the wire: its head, and the body its Content-Length announces.
struct Reply {
    QByteArray head, body;
};

class Http11_Uploads : public ::testing::Test {
protected:
    void SetUp() override
    {
        Write_All(share.filePath("song one.mp3"), song);
        Write_All(share.filePath("tiny.mp3"), "x");
        U = std::make_unique<Test_Servent>(QMap<QString, QString>{{"databasepath", share.path()}, {"extlist", "mp3"}});
        U->Start();
        S = U->s.get();
        ASSERT_TRUE(Wait_Until([&] { return !S->Hashes.Busy(); }));
        S->uploads().Set_txt_MaxUL(QStringLiteral("4"));
        for (int position = 1; position <= S->Library.Count(); ++position)
            if (S->Library.Item(position)->File_Name == QLatin1String("song one.mp3"))
                song_position = position;
        ASSERT_GT(song_position, 0);
        urn = Sha1_Urn(*Sha1_Digest::From_Bytes(QCryptographicHash::hash(song, QCryptographicHash::Sha1)));
        client.connectToHost(QHostAddress::LocalHost, quint16(U->port));
        ASSERT_TRUE(Wait_Until([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    }

    QByteArray Get_Song(const QByteArray& fields = {})
    {
        return "GET /get/" + QByteArray::number(song_position) + "/song%20one.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               fields + "\r\n";
    }

    // The next reply on the connection, whole.
    Reply Next_Reply(bool with_body = true)
    {
        Reply r;
        EXPECT_TRUE(Wait_Until([&] {
            pending += client.readAll();
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const QByteArray head = pending.left(end + 4);
            const qsizetype at = head.indexOf("Content-Length: ");
            const qsizetype length =
                with_body && at >= 0 ? head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toLongLong() : 0;
            if (pending.size() < head.size() + length)
                return false;
            r.head = head;
            r.body = pending.mid(head.size(), length);
            pending.remove(0, head.size() + length);
            return true;
        }));
        return r;
    }

    bool Closed()
    {
        return Wait_Until([&] {
            pending += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        });
    }

    QTemporaryDir share;
    const QByteArray song = Pattern_Bytes(70000);
    std::unique_ptr<Test_Servent> U;
    Servent* S = nullptr;
    int song_position = 0;
    QByteArray urn;
    QTcpSocket client;
    QByteArray pending;
};

} // namespace

TEST_F(Http11_Uploads, RangesAndContentRequestsOnOneKeptConnection)
{
    // A closed range, then the whole file by its content, sent back to back.
    client.write(Get_Song("Range: bytes=100-1099\r\n") + "GET /uri-res/N2R?" + urn +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const Reply part = Next_Reply();
    EXPECT_TRUE(part.head.startsWith("HTTP/1.1 206 Partial Content\r\n")) << part.head.toStdString();
    EXPECT_TRUE(part.head.contains("\r\nContent-Range: bytes 100-1099/70000\r\n")) << part.head.toStdString();
    EXPECT_TRUE(part.head.contains("\r\nX-Gnutella-Content-URN: " + urn + "\r\n")) << part.head.toStdString();
    EXPECT_FALSE(part.head.contains("Connection: close"));
    EXPECT_EQ(part.body, song.mid(100, 1000));

    const Reply whole = Next_Reply();
    EXPECT_TRUE(whole.head.startsWith("HTTP/1.1 200 OK\r\n")) << whole.head.toStdString();
    EXPECT_TRUE(whole.head.contains("\r\nContent-Length: 70000\r\n"));
    EXPECT_EQ(whole.body, song);

    // After both, the same connection takes a third request, which asks to close.
    client.write(Get_Song("Range: bytes=69990-\r\nConnection: close\r\n"));
    const Reply last = Next_Reply();
    EXPECT_TRUE(last.head.startsWith("HTTP/1.1 206 Partial Content\r\n")) << last.head.toStdString();
    EXPECT_TRUE(last.head.contains("\r\nConnection: close\r\n"));
    EXPECT_EQ(last.body, song.right(10));
    EXPECT_TRUE(Closed());
    ASSERT_TRUE(Wait_Until([&] { return S->uploads().Uploads_Running == 0; }));
    EXPECT_EQ(S->uploads().lv_Upload.Count(), 3);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(S->uploads().lv_Upload.Sub(row, Col_Status), "Complete");
}

struct Refusal_Case {
    const char* name;
    QByteArray request;
    QByteArray status_line;
    QByteArray field; // a field the reply must hold
    bool closes;
};

TEST_F(Http11_Uploads, RefusalsAndAnswersWithoutABody)
{
    const Refusal_Case cases[] = {
        {"a range beyond the end", Get_Song("Range: bytes=80000-\r\n"), "HTTP/1.1 416 Range Not Satisfiable",
         "Content-Range: bytes */70000", false},
        {"HEAD gives the head alone", "HEAD /uri-res/N2R?" + urn + " HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 200 OK",
         "Content-Length: 70000", false},
        {"an unknown content", "GET /uri-res/N2R?urn:sha1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA HTTP/1.1\r\nHost: h\r\n\r\n",
         "HTTP/1.1 404 Not Found", "Connection: close", true},
        {"a malformed urn", "GET /uri-res/N2R?urn:sha1:123 HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 404 Not Found",
         "Connection: close", true},
        {"another entry's name",
         "GET /get/" + QByteArray::number(3 - song_position) + "/song%20one.mp3 HTTP/1.1\r\nHost: h\r\n\r\n",
         "HTTP/1.1 404 Not Found", "Connection: close", true},
    };
    for (const Refusal_Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (client.state() != QAbstractSocket::ConnectedState) {
            pending.clear();
            client.connectToHost(QHostAddress::LocalHost, quint16(U->port));
            ASSERT_TRUE(Wait_Until([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        }
        client.write(c.request);
        const Reply r = Next_Reply(!c.request.startsWith("HEAD"));
        EXPECT_TRUE(r.head.startsWith(c.status_line + "\r\n")) << r.head.toStdString();
        EXPECT_TRUE(r.head.contains("\r\n" + c.field + "\r\n")) << r.head.toStdString();
        if (c.closes) {
            EXPECT_TRUE(Closed());
        }
    }
    EXPECT_EQ(S->uploads().Uploads_Running, 0);
}

TEST_F(Http11_Uploads, EveryTakenSlotGivesBusyWithATimeToComeBack)
{
    S->uploads().Set_txt_MaxUL(QStringLiteral("0"));
    client.write(Get_Song());
    const Reply r = Next_Reply();
    EXPECT_TRUE(r.head.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << r.head.toStdString();
    EXPECT_TRUE(r.head.contains("\r\nRetry-After: 60\r\n"));
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S->uploads().lv_Upload.Count(), 0);
}
