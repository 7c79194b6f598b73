// The request side of uploads under hostile clients: thousands of requests
// pipelined behind an upload the client does not read, heads too long or
// malformed, ranges no file can satisfy, heads with bare line feeds and
// resolver paths in any case, connections that never finish their head, and
// a client that stops reading a running upload.
#include "support/servent_fixture.h"

#include "library/urn.h"
#include "transfers/format.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

class Upload_Requests : public ::testing::Test {
protected:
    void SetUp() override
    {
        Write_All(share.filePath("big.mp3"), big);
        Write_All(share.filePath("small.mp3"), small);
        U = std::make_unique<Test_Servent>(QMap<QString, QString>{{"databasepath", share.path()}, {"extlist", "mp3"}});
        U->Start();
        S = U->s.get();
        ASSERT_TRUE(Wait_Until([&] { return !S->Hashes.Busy(); }));
        S->uploads().Set_txt_MaxUL(QStringLiteral("4"));
        S->uploads().Set_sld_Throttle(5);
        for (int position = 1; position <= S->Library.Count(); ++position) {
            const QString name = S->Library.Item(position)->File_Name;
            (name == QLatin1String("big.mp3") ? big_at : small_at) = QByteArray::number(position);
        }
        small_urn = Sha1_Urn(*Sha1_Digest::From_Bytes(QCryptographicHash::hash(small, QCryptographicHash::Sha1)));
    }

    std::unique_ptr<QTcpSocket> Dial()
    {
        auto c = std::make_unique<QTcpSocket>();
        c->connectToHost(QHostAddress::LocalHost, quint16(U->port));
        EXPECT_TRUE(Wait_Until([&] { return c->state() == QAbstractSocket::ConnectedState; }));
        return c;
    }

    // Everything the servent sends until it closes, or what came in 5 s.
    static QByteArray Until_Closed(QTcpSocket& c, bool& closed)
    {
        QByteArray got;
        closed = Wait_Until([&] {
            got += c.readAll();
            return c.state() == QAbstractSocket::UnconnectedState;
        });
        return got + c.readAll();
    }

    // The record of the upload in the top row.
    Sockets& Top_Upload_Record() { return S->connections().Rec(S->uploads().lv_Upload.Sub(1, Col_Socket).toInt()); }

    QTemporaryDir share;
    const QByteArray big = Pattern_Bytes(4 << 20, 3);
    const QByteArray small = Pattern_Bytes(3000, 5);
    std::unique_ptr<Test_Servent> U;
    Servent* S = nullptr;
    QByteArray big_at, small_at, small_urn;
};

} // namespace

// Each request behind the upload is answered with a head alone; they used to
// be answered one nested call deep each, copying the whole rest of the buffer
// at every level, until memory or the stack ran out.
TEST_F(Upload_Requests, ThousandsOfHeadsPipelinedBehindAnUnreadUploadAreAnsweredInTurn)
{
    auto c = Dial();
    c->write("GET /get/" + big_at + "/big.mp3 HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(Wait_Until([&] { return S->uploads().Uploads_Running == 1; }));
    const Sockets& r = Top_Upload_Record();
    constexpr int Count = 16000;
    const QByteArray head = "HEAD /get/" + small_at + "/small.mp3 HTTP/1.1\r\n\r\n";
    c->write(head.repeated(Count));
    // While the upload runs, what waits behind it is bounded, not the whole 480 KB.
    Pump(300);
    EXPECT_LE(r.Byters.size(), Uploads::Pipeline_Limit);

    // Read everything: the file, then one head per request.
    QByteArray got;
    qsizetype body_end = -1, reply_size = 0;
    const bool all = Wait_Until(
        [&] {
            got += c->readAll();
            if (body_end < 0) {
                const qsizetype end = got.indexOf("\r\n\r\n");
                if (end < 0)
                    return false;
                body_end = end + 4 + big.size();
            }
            if (reply_size == 0 && got.size() > body_end) {
                const qsizetype end = got.indexOf("\r\n\r\n", body_end);
                if (end < 0)
                    return false;
                reply_size = end + 4 - body_end;
            }
            return reply_size > 0 && got.size() >= body_end + reply_size * Count;
        },
        60000);
    ASSERT_TRUE(all) << got.size() << " bytes";
    EXPECT_EQ(got.mid(body_end - big.size(), big.size()), big);
    const QByteArray first = got.mid(body_end, reply_size);
    EXPECT_TRUE(first.startsWith("HTTP/1.1 200 OK\r\n")) << first.toStdString();
    EXPECT_TRUE(first.contains("\r\nContent-Length: 3000\r\n"));
    EXPECT_EQ(got.mid(body_end), first.repeated(Count));
    EXPECT_EQ(c->state(), QAbstractSocket::ConnectedState); // kept for more
}

struct Head_Case {
    const char* name;
    QByteArray request;
    QByteArray reply_start; // the reply begins with this (or is exactly it, for `exact`)
    bool exact;
    bool closes;
};

TEST_F(Upload_Requests, HeadsThatCannotBeServedAreRefusedAndOthersRead)
{
    const QByteArray get_small = "GET /get/" + small_at + "/small.mp3";
    const QByteArray oldest_416 =
        "HTTP 416 Range Not Satisfiable\r\nServer: Quorvane\r\nContent-Range: bytes */3000\r\n\r\n";
    QByteArray many_lines = get_small + " HTTP/1.1\r\nHost: h\r\n";
    for (int k = 0; k < 100; ++k)
        many_lines += "X-Line-" + QByteArray::number(k) + ": x\r\n";
    QByteArray long_head = get_small + " HTTP/1.1\r\nHost: h\r\n";
    for (int k = 0; k < 80; ++k)
        long_head += "X-Pad-" + QByteArray::number(k) + ": " + QByteArray(200, 'p') + "\r\n";
    const Head_Case cases[] = {
        {"more than 100 header lines", many_lines + "\r\n", "HTTP/1.1 400 Bad Request\r\n", false, true},
        {"a header line without a colon", get_small + " HTTP/1.0\r\nUser-Agent Test\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n", false, true},
        {"a line over 8 KB", get_small + " HTTP/1.1\r\nX: " + QByteArray(9000, 'y') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n", false, true},
        {"a head over 16 KB", long_head + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large\r\n", false, true},
        {"no end of head within 16 KB", "GET /" + QByteArray(17000, 'a'),
         "HTTP/1.1 431 Request Header Fields Too Large\r\n", false, true},
        {"the oldest form, a start beyond any number",
         get_small + " HTTP/1.0\r\nRange: bytes=99999999999999999999-\r\n\r\n", oldest_416, true, true},
        {"the oldest form, a start past the end", get_small + " HTTP/1.0\r\nRange: bytes=999999-\r\n\r\n", oldest_416,
         true, true},
        {"the oldest form, a start at the size", get_small + " HTTP/1.0\r\nRange: bytes=3000-\r\n\r\n", oldest_416,
         true, true},
        {"the oldest form, a start inside the file", get_small + " HTTP/1.0\r\nRange: bytes=2990-\r\n\r\n",
         "HTTP 200 OK\r\nServer: Quorvane\r\nContent-type:application/binary\r\nContent-Range: bytes=2990-2999/3000\r\n"
         "\r\n" +
             small.right(10),
         true, true},
        {"HTTP/1.1, a start beyond any number",
         get_small + " HTTP/1.1\r\nHost: h\r\nRange: bytes=99999999999999999999-\r\n\r\n",
         "HTTP/1.1 416 Range Not Satisfiable\r\n", false, false},
        {"bare line feeds", get_small + " HTTP/1.1\nHost: h\nConnection: close\n\n", "HTTP/1.1 200 OK\r\n", false,
         true},
        {"bare line feeds, the oldest form", get_small + " HTTP/1.0\nRange: bytes=2990-\n\n",
         "HTTP 200 OK\r\nServer: Quorvane\r\nContent-type:application/binary\r\nContent-Range: "
         "bytes=2990-2999/3000\r\n",
         false, true},
        {"the resolver in lower case, the urn escaped",
         "GET /uri-res/n2r?" + QByteArray(small_urn).replace(":", "%3A") +
             " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK\r\n", false, true},
    };
    for (const Head_Case& hc : cases) {
        SCOPED_TRACE(hc.name);
        auto c = Dial();
        c->write(hc.request);
        bool closed = false;
        QByteArray got;
        if (hc.closes) {
            got = Until_Closed(*c, closed);
            EXPECT_TRUE(closed);
        } else {
            EXPECT_TRUE(Wait_Until([&] {
                got += c->readAll();
                return got.contains("\r\n\r\n");
            }));
            EXPECT_EQ(c->state(), QAbstractSocket::ConnectedState);
        }
        if (hc.exact) {
            EXPECT_EQ(got, hc.reply_start);
        } else {
            EXPECT_TRUE(got.startsWith(hc.reply_start)) << got.left(200).toStdString();
        }
        if (hc.reply_start.contains(" 200 OK") && hc.request.contains("Connection: close")) {
            EXPECT_TRUE(got.endsWith(small));
        }
        Wait_Until([&] { return S->uploads().Uploads_Running == 0; });
    }
    EXPECT_EQ(S->uploads().Uploads_Running, 0);
}

// A connection that has not told what it is holds a head's worth at most, and
// one address holds few of them at once.
TEST_F(Upload_Requests, UnfinishedConnectionsAreBoundedInBytesAndPerAddress)
{
    auto babbler = Dial();
    babbler->write("XYZZY " + QByteArray(40000, 'z'));
    bool closed = false;
    EXPECT_TRUE(Until_Closed(*babbler, closed).isEmpty());
    EXPECT_TRUE(closed);
    for (int i = 0; i <= S->connections().Max_Sock; ++i)
        EXPECT_LE(S->connections().Rec(i).Num_Buffed(), 0);

    // Loopback is exempt unless told otherwise; here it is not.
    S->connections().Limit_Loopback = true;
    S->connections().Unfinished_Per_Address = 2;
    auto first = Dial();
    auto second = Dial();
    first->write("GET /get/");
    ASSERT_TRUE(Wait_Until([&] { return S->connections().Unfinished_From("127.0.0.1", -1) == 2; }));
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, quint16(U->port));
    EXPECT_TRUE(Wait_Until([&] { return S->connections().Refused_Per_Address == 1; }));
    EXPECT_TRUE(Wait_Until([&] { return third.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(third.readAll().isEmpty());
    EXPECT_EQ(first->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(second->state(), QAbstractSocket::ConnectedState);
    // A request completed no longer counts against its address.
    first->write(small_at + "/small.mp3 HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(Wait_Until([&] { return S->connections().Unfinished_From("127.0.0.1", -1) == 1; }));
    auto fourth = Dial();
    Pump(200);
    EXPECT_EQ(fourth->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(S->connections().Refused_Per_Address, 1);
}

// A client that asks for a file and never reads gives its slot back after
// the stall limit; one that still reads keeps it.
TEST_F(Upload_Requests, AReaderThatTakesNothingLosesItsSlot)
{
    Set_Clock clock(1000000);
    S->Set_Clock(&clock);
    S->uploads().tmr_Upload.setInterval(3600000); // ticked by hand
    S->uploads().Set_txt_MaxUL(QStringLiteral("1"));
    // More than the system's buffers on both sides hold.
    const QString huge_path = share.filePath("huge.bin");
    Write_All(huge_path, QByteArray(32 << 20, 'h'));
    S->Library.Add_Shared_File(QStringLiteral("huge.mp3"), huge_path, double(32 << 20));
    const QByteArray huge_at = QByteArray::number(S->Library.Count());
    auto sleeper = Dial();
    sleeper->setReadBufferSize(1); // takes nothing more than the system holds
    sleeper->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    sleeper->write("GET /get/" + huge_at + "/huge.mp3 HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(Wait_Until([&] { return S->uploads().Uploads_Running == 1; }));
    const QString key = S->uploads().lv_Upload.Key(1);
    const Sockets& r = Top_Upload_Record();
    // Serve it until the system's buffers are full and nothing more is taken.
    qint64 sent = -1;
    for (int round = 0; round < 2000 && sent != r.TotalSent; ++round) {
        sent = r.TotalSent;
        for (int k = 0; k < 20; ++k) {
            S->uploads().tmr_Upload_Timer();
            Pump(1);
        }
    }
    ASSERT_LT(r.TotalSent, qint64(32 << 20));
    clock.now += S->uploads().Stall_Limit_Ms - 1;
    S->uploads().tmr_Upload_Timer();
    EXPECT_EQ(S->uploads().Uploads_Running, 1);
    clock.now += 1;
    S->uploads().tmr_Upload_Timer();
    EXPECT_EQ(S->uploads().Uploads_Running, 0);
    EXPECT_EQ(S->uploads().lv_Upload.Sub(key, Col_Status), "Error: Timed out: no byte for 60 s");

    // The slot is free for the next client.
    auto next = Dial();
    next->write("GET /get/" + small_at + "/small.mp3 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    QByteArray got;
    ASSERT_TRUE(Wait_Until([&] {
        got += next->readAll();
        return got.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200 OK\r\n")) << got.left(100).toStdString();
    S->Set_Clock(nullptr);
}
