// Downloads from servents of today: HTTP/1.1 requests (by content, with
// Host), a 206 answer to a resume checked against what was asked, a busy
// source asked again when it said, a 404 to a request by content asked again
// by index, and the content of a finished download checked against the hash
// its hit named. The other side is either a hand-driven source on 127.0.0.1
// (for replies our own servents never send) or a complete servent of ours.
#include "support/hand_source.h"
#include "support/servent_fixture.h"

#include "library/base32.h"
#include "transfers/download_source.h"
#include "transfers/format.h"
#include "transfers/magnet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

class Downloading11 : public Hand_Download_Test {
protected:
    QString Status(const QString& name) const { return S.downloads().lv_Download.Sub(name, Col_Status); }
    void Own_Partial(const QString& name, const QByteArray& bytes, const QByteArray& sha1)
    {
        Download_File& f = S.downloads().store().Download_Files[name];
        f.final_name = name;
        f.part = name + ".part";
        f.sha1 = sha1;
        Write_All(Local(f.part), bytes);
    }
    bool Ended()
    {
        return Wait_Until([&] { return S.downloads().Downloads_Running == 0; });
    }
};

const QByteArray Body = Pattern_Bytes(3000, 7);
const QByteArray Body_Sha1 = Sha1_Base32(Body);

} // namespace

TEST_F(Downloading11, RequestsAServentOfTodayInHttp11AndTheSeedsSourcesAsBefore)
{
    struct Case {
        const char* what;
        QByteArray sha1;
        QByteArray partial;
        QByteArray request;
    };
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(source.Port()) + "\r\n";
    const Case cases[] = {
        {"by content, from the first byte: the whole file is one part, the last",
         Body_Sha1,
         {},
         "GET /uri-res/N2R?urn:sha1:" + Body_Sha1 + " HTTP/1.1\r\n" + host +
             "User-Agent: Quorvane\r\nRange: bytes=0-2999\r\nConnection: close\r\n\r\n"},
        {"by content, resumed", Body_Sha1, Body.left(100),
         "GET /uri-res/N2R?urn:sha1:" + Body_Sha1 + " HTTP/1.1\r\n" + host +
             "User-Agent: Quorvane\r\nRange: bytes=100-2999\r\nConnection: close\r\n\r\n"},
        {"a hit over a 0.6 link without a urn: by index, the name escaped",
         {},
         {},
         "GET /get/4/my%20song%20%C3%A9.mp3 HTTP/1.1\r\n" + host +
             "User-Agent: Quorvane\r\nRange: bytes=0-2999\r\nConnection: close\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("my song é.mp3");
        S.downloads().lv_Download.Clear();
        S.downloads().store().Download_Files.clear();
        QFile::remove(Local(name + ".part"));
        if (!c.partial.isEmpty())
            Own_Partial(name, c.partial, c.sha1);
        S.downloads().Queue_Download(name, 3000, Tagged_Location(source.Port(), c.sha1));
        ASSERT_TRUE(source.Take_Request());
        EXPECT_EQ(source.request, c.request);
        source.peer->abort();
        ASSERT_TRUE(Ended());
    }
}

TEST_F(Downloading11, APartialFileOfOtherContentIsNotResumedInto)
{
    const QString name = QStringLiteral("song.mp3");
    Own_Partial(name, QByteArray(500, 'x'), Sha1_Base32("other content"));
    S.downloads().Queue_Download(name, 3000, Tagged_Location(source.Port(), Body_Sha1));
    ASSERT_TRUE(source.Take_Request());
    EXPECT_TRUE(source.request.contains("Range: bytes=0-2999\r\n")) << source.request.toStdString();
    source.Send("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + Body);
    ASSERT_TRUE(Wait_Until([&] { return Status(name) == Verified_Status; })) << Status(name).toStdString();
    // The other bytes are where they were; the download took a name of its own.
    EXPECT_EQ(Read_All(Local("song.mp3.part")), QByteArray(500, 'x'));
    EXPECT_EQ(Read_All(Local("song (1).mp3")), Body);
}

// The answers to a resume from byte 1000 of a 3000-byte file whose hit named
// its content: a part is written only when it is the one asked for.
TEST_F(Downloading11, APartialAnswerIsCheckedAgainstTheRequest)
{
    struct Case {
        const char* what;
        QByteArray reply; // the head; the body follows it
        QByteArray body;
        QByteArray file_after; // the partial file, or the whole file when complete
        QString status_prefix;
    };
    const QByteArray rest = Body.mid(1000);
    const Case cases[] = {
        {"the part asked for completes the file and its hash matches",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-2999/3000\r\nContent-Length: 2000\r\n\r\n", rest,
         Body, Verified_Status},
        {"a part from another byte is refused",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2999/3000\r\nContent-Length: 3000\r\n\r\n", Body,
         Body.left(1000), "Error: refused Content-Range \"bytes 0-2999/3000\", not the bytes asked from 1,000"},
        {"a part of a file of another size is refused",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-3999/4000\r\n\r\n", rest, Body.left(1000),
         "Error: refused Content-Range \"bytes 1000-3999/4000\""},
        {"a part without a range is refused", "HTTP/1.1 206 Partial Content\r\nContent-Length: 2000\r\n\r\n", rest,
         Body.left(1000), "Error: refused Content-Range \"\""},
        {"a length that is not the range's is refused",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-2999/3000\r\nContent-Length: 10\r\n\r\n", rest,
         Body.left(1000), "Error: refused Content-Range"},
        {"a whole file in answer starts the file again", "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n", Body, Body,
         Verified_Status},
        {"a part whose bytes are not the file's is caught by the hash",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-2999/3000\r\n\r\n", QByteArray(2000, 'z'),
         Body.left(1000) + QByteArray(2000, 'z'), Damaged_Status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("part.bin");
        S.downloads().lv_Download.Clear();
        S.downloads().store().Download_Files.clear();
        for (const char* f : {"part.bin", "part.bin.part", "part.bin.damaged"})
            QFile::remove(Local(f));
        Own_Partial(name, Body.left(1000), Body_Sha1);
        S.downloads().Queue_Download(name, 3000, Tagged_Location(source.Port(), Body_Sha1));
        ASSERT_TRUE(source.Take_Request());
        ASSERT_TRUE(source.request.contains("Range: bytes=1000-2999\r\n")) << source.request.toStdString();
        source.Send(c.reply + c.body);
        // An HTTP/1.1 body ends at its length: the other side need not close.
        ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(Status(name)); })) << Status(name).toStdString();
        EXPECT_TRUE(Status(name).startsWith(c.status_prefix)) << Status(name).toStdString();
        const QString kept = Is_Complete_Download(Status(name)) ? "part.bin"
                             : Status(name) == Damaged_Status   ? "part.bin.damaged"
                                                                : "part.bin.part";
        EXPECT_EQ(Read_All(Local(kept)), c.file_after);
        if (!Is_Complete_Download(Status(name))) {
            EXPECT_FALSE(QFile::exists(Local(name)));
        }
        EXPECT_EQ(S.downloads().Downloads_Running, 0);
        source.peer->abort();
    }
}

TEST_F(Downloading11, ADownloadWaitingForABusySourceIsAbortedWithoutGivingBackASlot)
{
    Set_Clock clock(5000000);
    S.Set_Clock(&clock);
    const QString name = QStringLiteral("wait.bin");
    S.downloads().Queue_Download(name, 3000, Tagged_Location(source.Port(), Body_Sha1));
    ASSERT_TRUE(source.Take_Request());
    // Asked to wait 2 s, the download waits the least time there is.
    source.Send("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 2\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(Wait_Until([&] { return Status(name).startsWith(QLatin1String("Waiting: busy")); }));
    EXPECT_EQ(S.downloads().Downloads_Running, 0);
    EXPECT_EQ(S.downloads().store().Download_Files[name].retry_at, 5000000 + 10000);

    S.downloads().Abort_Download(name);
    EXPECT_EQ(Status(name), "Error-Aborted(0)");
    EXPECT_EQ(S.downloads().Downloads_Running, 0);
    // Its time comes and goes: nothing is asked again.
    clock.now += 60000;
    S.downloads().Retry_Waiting_Downloads();
    Pump(200);
    EXPECT_FALSE(source.server.hasPendingConnections());
    EXPECT_EQ(Status(name), "Error-Aborted(0)");
    S.Set_Clock(nullptr);
}

TEST_F(Downloading11, AWaitingDownloadIsAskedAtOnceWhenTheUserResumesIt)
{
    Set_Clock clock(5000000);
    S.Set_Clock(&clock);
    const QString name = QStringLiteral("wait.bin");
    S.downloads().Queue_Download(name, 3000, Tagged_Location(source.Port(), Body_Sha1));
    ASSERT_TRUE(source.Take_Request());
    source.Send("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 3600\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(Wait_Until([&] { return Status(name).startsWith(QLatin1String("Waiting: busy")); }));

    // The clock stands still: only the user's resume can bring the request.
    S.downloads().lv_Download.Select_Only(S.downloads().lv_Download.Find(name));
    S.downloads().Resume_Selected_Downloads();
    ASSERT_TRUE(source.Take_Request());
    EXPECT_TRUE(source.request.startsWith("GET /uri-res/N2R?urn:sha1:" + Body_Sha1 + " HTTP/1.1\r\n"));
    EXPECT_EQ(S.downloads().store().Download_Files[name].retry_at, -1);
    EXPECT_FALSE(Status(name).startsWith(QLatin1String("Waiting")));
    EXPECT_EQ(S.downloads().Downloads_Running, 1);

    // Its old time comes: it is not asked a second time.
    clock.now += 3600 * 1000;
    S.downloads().Retry_Waiting_Downloads();
    Pump(200);
    EXPECT_FALSE(source.server.hasPendingConnections());
    S.downloads().Abort_Download(name);
    S.Set_Clock(nullptr);
}

TEST_F(Downloading11, A416ToAWholePartialFileEndsItWithTheCheck)
{
    // The servent stopped after the last byte and before the check: the
    // partial file is whole, and the source finds nothing left to send.
    const QString name = QStringLiteral("whole.bin");
    for (const QByteArray& bytes : {Body, QByteArray(3000, 'q')}) {
        SCOPED_TRACE(bytes == Body ? "the right bytes" : "other bytes");
        S.downloads().lv_Download.Clear();
        S.downloads().store().Download_Files.clear();
        for (const char* f : {"whole.bin", "whole.bin.damaged"})
            QFile::remove(Local(f));
        Own_Partial(name, bytes, Body_Sha1);
        S.downloads().Queue_Download(name, 3000, Tagged_Location(source.Port(), Body_Sha1));
        ASSERT_TRUE(source.Take_Request());
        EXPECT_TRUE(source.request.contains("Range: bytes=3000-\r\n"));
        source.Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */3000\r\nContent-Length: 0\r\n\r\n");
        ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(Status(name)); })) << Status(name).toStdString();
        EXPECT_EQ(Status(name), bytes == Body ? Verified_Status : Damaged_Status);
        EXPECT_EQ(S.downloads().Downloads_Running, 0);
        source.peer->abort();
    }
}

// ---- Two servents of ours ----

namespace {

// A shares one file; B downloads it directly, as from a hit that named its content.
struct Pair11 {
    QTemporaryDir share, downloads;
    QString name = QStringLiteral("clip.mp3");
    QByteArray file = Pattern_Bytes(300000, 3);
    std::unique_ptr<Test_Servent> A, B;

    Pair11()
    {
        Write_All(share.filePath(name), file);
        A = std::make_unique<Test_Servent>(QMap<QString, QString>{{"databasepath", share.path()}});
        B = std::make_unique<Test_Servent>(QMap<QString, QString>{{"downloadpath", downloads.path()}});
        A->Start();
        B->Start();
    }
    Servent& a() { return *A->s; }
    Servent& b() { return *B->s; }
    bool A_Hashed()
    {
        return Wait_Until([&] { return a().Hashes.Sha1_Of(1).has_value(); }, 10000);
    }
    void Download(const QByteArray& sha1)
    {
        b().downloads().Queue_Download(name, file.size(), Tagged_Location(A->port, sha1, 1));
    }
    QString Status() { return b().downloads().lv_Download.Sub(name, Col_Status); }
    QString In_Downloads(const QString& f) const { return QDir(downloads.path()).filePath(f); }
};

} // namespace

TEST(Downloads11, ResumeWith206AfterTheUploaderStopsEndsWithAVerifiedFile)
{
    Pair11 p;
    ASSERT_TRUE(p.A_Hashed());
    p.a().uploads().Set_sld_Throttle(100); // slow enough to stop it midway
    p.Download(Sha1_Base32(p.file));
    ASSERT_TRUE(Wait_Until([&] { return Read_All(p.In_Downloads("clip.mp3.part")).size() >= 40000; }, 10000));
    p.a().uploads().Abort_Upload(p.a().uploads().lv_Upload.Key(1));
    ASSERT_TRUE(Wait_Until([&] { return p.b().downloads().Downloads_Running == 0; }));
    const QByteArray half = Read_All(p.In_Downloads("clip.mp3.part"));
    EXPECT_EQ(p.Status(), Interrupted_Status(half.size()));
    ASSERT_LT(half.size(), p.file.size());
    EXPECT_EQ(half, p.file.left(half.size()));

    p.a().uploads().Set_sld_Throttle(5);
    p.b().downloads().Resume_Download(p.name);
    ASSERT_TRUE(Wait_Until([&] { return p.Status() == Verified_Status; }, 20000)) << p.Status().toStdString();
    EXPECT_EQ(Read_All(p.In_Downloads("clip.mp3")), p.file);
    EXPECT_FALSE(QFile::exists(p.In_Downloads("clip.mp3.part")));
}

TEST(Downloads11, ABusySourceIsAskedAgainWhenItSaid)
{
    Pair11 p;
    ASSERT_TRUE(p.A_Hashed());
    Set_Clock clock(1000000);
    p.b().Set_Clock(&clock);
    p.a().uploads().Set_txt_MaxUL(QStringLiteral("0")); // every upload slot taken
    p.Download(Sha1_Base32(p.file));
    ASSERT_TRUE(Wait_Until([&] { return p.Status().startsWith(QLatin1String("Waiting: busy, asking again at ")); }))
        << p.Status().toStdString();
    EXPECT_EQ(p.b().downloads().Downloads_Running, 0);

    // A said 60 s: nothing is asked before that, whatever the timer sees.
    p.a().uploads().Set_txt_MaxUL(QStringLiteral("4"));
    clock.now += 59000;
    Pump(1500);
    EXPECT_TRUE(p.Status().startsWith(QLatin1String("Waiting"))) << p.Status().toStdString();
    EXPECT_EQ(p.a().uploads().lv_Upload.Count(), 0);
    clock.now += 2000;
    ASSERT_TRUE(Wait_Until([&] { return p.Status() == Verified_Status; }, 20000)) << p.Status().toStdString();
    EXPECT_EQ(Read_All(p.In_Downloads("clip.mp3")), p.file);
    p.b().Set_Clock(nullptr);
}

TEST(Downloads11, ASourceOfOtherContentIsRefusedByTheUrnItNames)
{
    // The hit named other content than A has: A knows no file by it (404),
    // the download asks by index once, and A's reply names its own content:
    // not a byte of it is written.
    Pair11 p;
    ASSERT_TRUE(p.A_Hashed());
    p.Download(Sha1_Base32("the content the hit promised"));
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(p.Status()); }, 20000)) << p.Status().toStdString();
    EXPECT_EQ(p.Status(), "Error: refused content urn:sha1:" + Sha1_Base32(p.file) + ", not the one asked");
    EXPECT_FALSE(QFile::exists(p.In_Downloads("clip.mp3")));
    EXPECT_TRUE(Read_All(p.In_Downloads("clip.mp3.part")).isEmpty());
    // One request by content, then one by index.
    ASSERT_TRUE(Wait_Until([&] { return p.a().uploads().Uploads_Running == 0; }));
    EXPECT_EQ(p.a().uploads().lv_Upload.Count(), 1);
}

TEST(Downloads11, AMagnetLinkNamingTheContentIsAskedByItAndChecked)
{
    // A magnet link as a desktop hands it over: its source asked by content
    // (N2R, or by index when the address is a /get/ one), and the finished
    // file checked against the link's xt; a source that names other content
    // is refused.
    const struct {
        const char* what;
        bool link_names_other_content;
        bool n2r_source;
        QString status;
    } cases[] = {
        {"an N2R address is asked by content and the file verified", false, true, Verified_Status},
        {"a /get/ address with the content's xt is asked by content first", false, false, Verified_Status},
        {"a /get/ address whose file is not the link's content is refused", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pair11 p;
        ASSERT_TRUE(p.A_Hashed());
        const QByteArray urn =
            "urn:sha1:" + (c.link_names_other_content ? Sha1_Base32("other content") : Sha1_Base32(p.file));
        const QString source = QStringLiteral("http://127.0.0.1:%1").arg(p.A->port) +
                               (c.n2r_source ? QStringLiteral("/uri-res/N2R?") + QString::fromLatin1(urn)
                                             : QStringLiteral("/get/1/clip.mp3"));
        const std::optional<Magnet> magnet =
            Parse_Magnet(QStringLiteral("magnet:?xt=%1&dn=clip.mp3&xl=%2&xs=%3")
                             .arg(QString::fromLatin1(urn))
                             .arg(p.file.size())
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(source))));
        ASSERT_TRUE(magnet);
        const std::optional<Magnet_Download> d = Direct_Download(*magnet);
        ASSERT_TRUE(d);
        p.b().downloads().Queue_Download(d->name, double(d->size), d->location);
        ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(p.Status()); }, 20000)) << p.Status().toStdString();
        if (c.link_names_other_content) {
            EXPECT_EQ(p.Status(), "Error: refused content urn:sha1:" + Sha1_Base32(p.file) + ", not the one asked");
            EXPECT_TRUE(Read_All(p.In_Downloads("clip.mp3.part")).isEmpty());
        } else {
            EXPECT_EQ(p.Status(), c.status);
            EXPECT_EQ(Read_All(p.In_Downloads("clip.mp3")), p.file);
        }
        ASSERT_TRUE(Wait_Until([&] { return p.a().uploads().Uploads_Running == 0; }));
        // One file sent: a refused request by content leaves no upload row.
        EXPECT_EQ(p.a().uploads().lv_Upload.Count(), 1);
    }
}

TEST_F(Downloading11, ARowOfSeveralSourcesFallsBackToTheNextOnFailure)
{
    // A search row of one content at three servents: the first refuses as
    // busy with no time to come back, the second cuts the body short, the
    // third sends the rest, which completes the file from the second's bytes.
    Hand_Source second, third;
    const QString name = QStringLiteral("three.bin");
    ListTable& results = S.searches().lv_Search[0];
    results.Add_End(QStringLiteral("urn:sha1:") + QString::fromLatin1(Body_Sha1), name);
    results.Set_Sub(1, 4, Tagged_Location(source.Port(), Body_Sha1));
    results.Set_Sub(1, Col_Sources, QStringLiteral("3"));
    results.Set_Sub(1, Col_More_Sources,
                    Tagged_Location(second.Port(), Body_Sha1) + u'\n' + Tagged_Location(third.Port(), Body_Sha1));
    results.Set_Value(QStringLiteral("urn:sha1:") + QString::fromLatin1(Body_Sha1), 3000);
    results.Select_Only(1);
    S.searches().mnuSearch_Download(0);

    ASSERT_TRUE(source.Take_Request());
    source.Send("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n");
    source.peer->disconnectFromHost();
    ASSERT_TRUE(second.Take_Request());
    EXPECT_TRUE(second.request.startsWith("GET /uri-res/N2R?urn:sha1:" + Body_Sha1 + " HTTP/1.1\r\n"));
    second.Send("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + Body.left(1200));
    ASSERT_TRUE(Wait_Until([&] { return Read_All(Local(name + ".part")).size() == 1200; }));
    second.peer->disconnectFromHost();
    ASSERT_TRUE(third.Take_Request());
    EXPECT_TRUE(third.request.contains("Range: bytes=1200-2999\r\n")) << third.request.toStdString();
    third.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1200-2999/3000\r\n\r\n" + Body.mid(1200));
    ASSERT_TRUE(Wait_Until([&] { return Status(name) == Verified_Status; })) << Status(name).toStdString();
    EXPECT_EQ(Read_All(Local(name)), Body);
    EXPECT_EQ(S.downloads().Downloads_Running, 0);
}
