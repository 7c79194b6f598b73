// Downloads: the queue, the start, the answer to our push (GIV), the reply
// header and the body, every end, resume and abort. The other side is a
// hand-driven servent on 127.0.0.1 that answers our push: it connects to the
// downloader's listener, sends its GIV line, reads the request and sends what
// the case needs.
#include "support/servent_fixture.h"

#include "core/text_numbers.h"
#include "transfers/format.h"

#include <QFile>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>

using namespace qv;
using namespace qv::test;

namespace {

// The same identifier goes into the queued location and into the GIV line, so the connection that
// comes back names the servent the push was meant for. Change it here only, never in one of the
// two places.
const QString Their_ID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
constexpr int Their_Index = 7;

// A location behind a firewall (port 0): the download waits for its push.
QString Push_Location(int index = Their_Index)
{
    return QStringLiteral("127.0.0.1:0:") + QString::number(index) + u':' + Their_ID + QStringLiteral(":0");
}

// Makes a body whose bytes give away their place. Seed 3 starts 3, 10, 17 and so on, and because 7
// and 251 share no factor the pattern repeats only after 251 bytes. A piece written a few bytes
// too early or too late therefore fails the comparison, which a body of equal bytes would not
// show. Tests take different seeds to get different bodies.
QByteArray Content(int n, int seed = 3)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int k = 0; k < n; ++k)
        b[k] = char((k * 7 + seed) % 251);
    return b;
}

// A file that can't be opened reads as the text <missing>, so a test can tell an absent file from
// an empty one. The reply table uses that text as an expected value.
QByteArray Read_File(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE needs it. A failure here ends only this function: the test is
// marked failed, but the caller goes on with its next line. The bytes reach the disk when f goes
// out of scope and closes.
void Write_File(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The servent that offers the file: connects back with a GIV line and answers
// the request it then gets.
struct Push_Peer {
    QTcpSocket s;
    // Grows with each read and is not cleared, so use a fresh peer for each connection whose
    // request is to be checked.
    QByteArray request;

    // Connects to the downloader's listener and sends one line such as "GIV
    // 7:<identifier>/song.mp3", ended by an empty line. The result true says only that the
    // connection stood and the line was handed to the socket; whether the downloader took it shows
    // in Read_Request or Closed_By_Other_Side.
    bool Giv(int port, const QString& name, int index = Their_Index)
    {
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!Wait_Until([&] { return s.state() == QAbstractSocket::ConnectedState; }))
            return false;
        s.write(To_Wire(QStringLiteral("GIV ") + QString::number(index) + u':' + Their_ID + u'/' + name +
                        QStringLiteral("\n\n")));
        return true;
    }
    // Collects input until the empty line that ends a request header, since one request may arrive
    // in several pieces. It gives false when the wait runs out first, as it does when the
    // downloader refuses the GIV.
    bool Read_Request()
    {
        return Wait_Until([&] {
            request += s.readAll();
            return request.contains("\r\n\r\n");
        });
    }
    void Send(const QByteArray& b)
    {
        s.write(b);
        // Hands the bytes to the system at once as far as it takes them, instead of waiting for
        // the next turn of the event loop.
        s.flush();
    }
    // Waits for the downloader to end the connection. What arrives meanwhile is read and thrown
    // away, so call Read_Request first when the request matters.
    bool Closed_By_Other_Side()
    {
        return Wait_Until([&] {
            s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        });
    }
};

class Downloading : public ::testing::Test {
protected:
    Test_Servent D;
    QTemporaryDir folder;
    // Bound while the fixture is being built, so D must stay declared above it.
    Servent& S = *D.s;

    void SetUp() override
    {
        // Pins the default locale, so texts with numbers in them compare equal whatever the
        // machine's regional settings are.
        QLocale::setDefault(QLocale::c());
        D.Start();
        // Everything a test downloads lands in the temporary folder, which is deleted together
        // with the fixture.
        S.C.Save_Path = folder.path();
    }
    QString Local(const QString& name) const { return folder.filePath(name); }
    // Where an unfinished download of a name that was free keeps its bytes.
    QString Part(const QString& name) const { return Local(name) + ".part"; }
    // A partial file this servent knows as the download's own, as its queue
    // or its state file would.
    void Own_Partial(const QString& name, const QByteArray& bytes)
    {
        // Asks the store for the path and cuts the folder off, so the local name follows the
        // store's own replacement rule. For "dir/my song (live):1.mp3" this leaves "dir_my song
        // (live)_1.mp3".
        const QString local =
            S.downloads().store().Local_File_Path(name).mid(S.downloads().store().Download_Folder().size());
        // The record is keyed by the name as received, while part and final_name hold the local
        // name. The index operator creates the record when there is none and otherwise the two
        // fields are overwritten, so a test may call this again for the same name.
        Download_File& f = S.downloads().store().Download_Files[name];
        f.part = local + ".part";
        f.final_name = local;
        Write_File(Local(local + ".part"), bytes);
    }
    QString Status(const QString& name) const { return S.downloads().lv_Download.Sub(name, Col_Status); }
    // The record that carries a download, by the row's socket column.
    Sockets* Record_Of(const QString& name)
    {
        // The column holds the record's index as text and is empty while no connection carries the
        // download, for instance before its push is answered. Callers must therefore test the
        // pointer before they use it. The record belongs to the connections object.
        const QString socket = S.downloads().lv_Download.Sub(name, Col_Socket);
        return socket.isEmpty() ? nullptr : &S.connections().Rec(socket.toInt());
    }
    // Queues a file offered behind a firewall; it starts at once and waits for its push.
    void Queue_Waiting(const QString& name, double size = 999)
    {
        // Needs a free slot: with the limit already reached the row would stay in the queue and
        // the status check would fail. The default size 999 is a filler that the size in the reply
        // replaces.
        S.downloads().Queue_Download(name, size, Push_Location());
        ASSERT_EQ(Status(name), "Requesting Push");
    }
};

} // namespace

// ---- Queue and start ----

TEST_F(Downloading, QueueStartsBottomRowFirstWithinTheLimit)
{
    // With one slot, A starts as soon as it is queued, and B and C stay behind in that order.
    S.downloads().Set_txt_MaxDL(QStringLiteral("1"));
    S.downloads().Queue_Download("A", 100, Push_Location());
    S.downloads().Queue_Download("B", 200, Push_Location());
    S.downloads().Queue_Download("C", 300, Push_Location());
    EXPECT_EQ(S.downloads().Downloads_Running, 1);
    EXPECT_EQ(Status("A"), "Requesting Push");
    ASSERT_EQ(S.downloads().lv_Download_Queue.Count(), 2);
    // Positions in these lists count from 1, so this is the top row of the queue.
    EXPECT_EQ(S.downloads().lv_Download_Queue.Text(1), "B");

    // The abort frees the only slot, and the same call starts the next download, with no further
    // push from the test.
    S.downloads().Abort_Download("A"); // the bottom row, C, goes next
    EXPECT_EQ(Status("A"), "Error-Aborted(0)");
    EXPECT_EQ(Status("C"), "Requesting Push");
    EXPECT_EQ(S.downloads().lv_Download.Sub("C", Col_Size), "300");
    EXPECT_FALSE(S.downloads().lv_Download.Contains("B"));
    EXPECT_EQ(S.downloads().Downloads_Running, 1);

    // Raising the limit starts the rest at once; a text that is no number changes nothing.
    S.downloads().Set_txt_MaxDL(QStringLiteral("abc"));
    EXPECT_EQ(S.downloads().maxdl, 1);
    // The text is a number but not a whole one: 2.4 gives a limit of 2. C holds one slot already,
    // so exactly one is left for B.
    S.downloads().Set_txt_MaxDL(QStringLiteral("2.4"));
    EXPECT_EQ(S.downloads().maxdl, 2);
    EXPECT_EQ(Status("B"), "Requesting Push");
    EXPECT_EQ(S.downloads().lv_Download_Queue.Count(), 0);
    EXPECT_EQ(S.downloads().Downloads_Running, 2);
}

TEST_F(Downloading, QueueingANameTwiceKeepsOneRowWithTheNewValues)
{
    // A limit of 0 lets nothing start, which keeps the rows in the queue where they can be
    // inspected.
    S.downloads().Set_txt_MaxDL(QStringLiteral("0"));
    S.downloads().Queue_Download("song.mp3", 100, "1.2.3.4:6346:1:AA:0");
    S.downloads().Queue_Download("song.mp3", 250, "5.6.7.8:6346:2:BB:1");
    ASSERT_EQ(S.downloads().lv_Download_Queue.Count(), 1);
    // Sub-item 1 of a queue row is the size and sub-item 2 the location. Both must come from the
    // second call, since a new size with the old source would ask the wrong servent.
    EXPECT_EQ(S.downloads().lv_Download_Queue.Sub(1, 1), "250");
    EXPECT_EQ(S.downloads().lv_Download_Queue.Sub(1, 2), "5.6.7.8:6346:2:BB:1");
}

TEST_F(Downloading, ANameAlreadyInTheDownloadListIsQueuedThenDroppedWithAMessage)
{
    // The second slot matters: with it free the duplicate leaves the queue at once and meets the
    // check against the download list. With a limit of 1 it would just wait in the queue and no
    // message would come.
    S.downloads().Set_txt_MaxDL(QStringLiteral("2"));
    Queue_Waiting("song.mp3");
    S.downloads().Queue_Download("song.mp3", 5, Push_Location());
    EXPECT_EQ(S.downloads().lv_Download.Count(), 1);
    EXPECT_EQ(S.downloads().lv_Download_Queue.Count(), 0);
    EXPECT_EQ(S.downloads().Downloads_Running, 1);
    ASSERT_EQ(S.Recorded().boxes.size(), 1);
    EXPECT_EQ(S.Recorded().boxes[0].title, "Duplicate Download File");
    EXPECT_EQ(S.Recorded().boxes[0].text, "This file is already in the download area, only one file with the same name "
                                          "maybe downloaded at the same time.");
}

TEST_F(Downloading, UnreachableServentsAreAskedForAPush)
{
    // Port 0 whatever the address, and the private and loopback ranges.
    const char* locations[] = {"198.51.100.7:0:1:AA:0", "10.0.0.5:6346:1:AA:0", "192.168.1.2:6346:1:AA:0",
                               "127.0.0.1:6346:1:AA:0"};
    // Above the four locations tried, so each one starts at once and none is held back by the
    // limit.
    S.downloads().Set_txt_MaxDL(QStringLiteral("9"));
    int n = 0;
    for (const char* location : locations) {
        const QString name = QStringLiteral("file") + QString::number(n++);
        S.downloads().Queue_Download(name, 10, QString::fromLatin1(location));
        EXPECT_EQ(Status(name), "Requesting Push") << location;
        // An empty socket column shows that no direct connection was begun for the row.
        EXPECT_EQ(S.downloads().lv_Download.Sub(name, Col_Socket), "") << location;
    }
    EXPECT_EQ(S.downloads().Downloads_Running, 4);
}

TEST_F(Downloading, ASourceTheUserNamedIsDialledDirectlyEvenOnALoopbackAddress)
{
    // A magnet link's source: no servent identifier to push to, so the
    // address is taken at the user's word.
    QTcpServer source;
    // Listening without a port lets the system choose a free one, which is then written into the
    // location. This avoids clashes between test runs.
    ASSERT_TRUE(source.listen(QHostAddress::LocalHost));
    // Apart from the port this is a loopback address, which the test above shows is normally asked
    // for a push. The last field, Direct_Source, is what makes the difference.
    const QString location = QStringLiteral("127.0.0.1:") + QString::number(source.serverPort()) +
                             QStringLiteral(":3:") + QString(32, u'0') + u':' + Direct_Source;
    S.downloads().Queue_Download(QStringLiteral("named.bin"), 5, location);
    ASSERT_TRUE(Wait_Until([&] { return source.hasPendingConnections(); }));
    QTcpSocket* peer = source.nextPendingConnection();
    QByteArray request;
    ASSERT_TRUE(Wait_Until([&] {
        request += peer->readAll();
        return request.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(request.startsWith("GET /get/3/named.bin HTTP/1.0\r\n")) << request.toStdString();
    // The status line has no version and the header no blank after its colon; both forms must be
    // understood. The length of 5 matches "hello", so the download is complete when the peer
    // closes.
    peer->write("HTTP 200 OK\r\nContent-Length:5\r\n\r\nhello");
    peer->flush();
    peer->disconnectFromHost();
    ASSERT_TRUE(Wait_Until([&] { return Status("named.bin") == QLatin1String("Complete"); }))
        << Status("named.bin").toStdString();
    EXPECT_EQ(Read_File(Local("named.bin")), "hello");
}

TEST_F(Downloading, LocalFileNameAndRequests)
{
    // Slash, backslash and colon each become an underscore, so a name sent by another servent
    // can't point into a different folder.
    EXPECT_EQ(S.downloads().store().Local_File_Path("a/b\\c:d.mp3"), folder.path() + "/a_b_c_d.mp3");
    // A folder entered with a slash at its end must not give a doubled slash in the path.
    S.C.Save_Path = folder.path() + "/";
    EXPECT_EQ(S.downloads().store().Local_File_Path("x.mp3"), folder.path() + "/x.mp3");
    // No download folder: no path at all, never the file system's root.
    S.C.Save_Path.clear();
    EXPECT_EQ(S.downloads().store().Local_File_Path("x.mp3"), "");
    S.C.Save_Path = folder.path();

    // The name goes out as received; the file is stored under the safe name
    // and the range starts at its length.
    const QString name = QStringLiteral("dir/my song (live):1.mp3");
    // The 321 bytes held are the source of the number in the Range line below: bytes 0 to 320 are
    // there, so the request asks from 321 on.
    Own_Partial(name, Content(321));
    Queue_Waiting(name);
    Push_Peer peer;
    ASSERT_TRUE(peer.Giv(D.port, name));
    ASSERT_TRUE(peer.Read_Request());
    // The whole request is compared, so a change in the order of the lines or an added header
    // fails here. A request sent over a pushed connection carries the Gnutella agent name.
    EXPECT_EQ(peer.request, "GET /get/7/dir/my song (live):1.mp3 HTTP/1.0\r\nUser-Agent: Gnutella\r\n"
                            "Range: bytes=321-\r\n\r\n");
    EXPECT_EQ(Status(name), "Got Push Response");
    Sockets* r = Record_Of(name);
    ASSERT_NE(r, nullptr);
    // The direct request differs only in its User-Agent line.
    EXPECT_EQ(S.downloads().Download_Request(r->Sock_Index, false),
              "GET /get/7/dir/my song (live):1.mp3 HTTP/1.0\r\nUser-Agent: Quorvane\r\nRange: bytes=321-\r\n\r\n");
    EXPECT_EQ(S.downloads().Downloads_Running, 1);
}

// ---- The GIV step ----

TEST_F(Downloading, GivForADownloadNotWaitingForItsPushIsDropped)
{
    S.downloads().Set_txt_MaxDL(QStringLiteral("2"));
    Queue_Waiting("wanted.mp3");
    // Puts a finished row straight into the list, without a transfer. Its socket column is empty,
    // as it is for a row that waits for a push, so the status has to tell the two apart.
    S.downloads().lv_Download.Add_Top("done.mp3", "done.mp3");
    S.downloads().lv_Download.Set_Sub("done.mp3", Col_Status, "Complete");
    S.downloads().lv_Download.Set_Sub("done.mp3", Col_Socket, "");

    // A name nobody downloads, and a finished download.
    for (const char* name : {"other.mp3", "done.mp3"}) {
        Push_Peer peer;
        ASSERT_TRUE(peer.Giv(D.port, name));
        EXPECT_TRUE(peer.Closed_By_Other_Side()) << name;
        EXPECT_TRUE(peer.request.isEmpty()) << name;
    }
    EXPECT_EQ(Status("done.mp3"), "Complete");
    EXPECT_FALSE(QFile::exists(Local("other.mp3")));

    // A second GIV for a download that got its push already.
    Push_Peer first, second;
    // The first peer is followed through to its request, which moves the row from "Requesting
    // Push" to "Got Push Response". Only then is the second GIV one too many.
    ASSERT_TRUE(first.Giv(D.port, "wanted.mp3"));
    ASSERT_TRUE(first.Read_Request());
    ASSERT_TRUE(second.Giv(D.port, "wanted.mp3"));
    EXPECT_TRUE(second.Closed_By_Other_Side());
    EXPECT_EQ(Status("wanted.mp3"), "Got Push Response");
    // Refusing the second connection must not disturb the one that already carries the download.
    EXPECT_EQ(first.s.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(S.downloads().Downloads_Running, 1);
}

// ---- Reply header and body ----

struct Reply_Case {
    const char* name;
    QByteArray local_before; // the partial file already there
    QByteArray first;        // the reply header and the body bytes sent with it
    QByteArray rest;         // sent after the first part was taken
    QByteArray file_after;   // the local file at the end
    QString status_after;    // the row's status at the end (prefix for progress)
    QString box;             // a message box, empty when none
};

// Must stay above Reply_Cases: globals of one source file are initialised in the order they are
// written, and the table cuts its pieces out of this body while it is being built.
const QByteArray Body = Content(4000);

// Each row gives the bytes held, the two parts sent and the expected end. In the first range case
// 500 bytes are held and 100 + 900 follow, which makes 1500. In the case of too many bytes 50 + 80
// are sent but 100 announced, so 30 are dropped. In the hole case "keep" fills bytes 0 to 3 while
// the part begins at 900, so bytes 4 to 899 would be undefined. Progress and waiting texts are
// given as a prefix.
const Reply_Case Reply_Cases[] = {
    {"a length header writes a new file from its first byte",
     {},
     "HTTP 200 OK\r\nContent-Length:4000\r\n\r\n" + Body.left(1000),
     Body.mid(1000),
     Body,
     "Complete",
     {}},
    {"a range header continues at the file's length",
     Body.left(500),
     "HTTP 200 OK\r\nContent-Range: bytes=500-1499/1500\r\n\r\n" + Body.mid(500, 100),
     Body.mid(600, 900),
     Body.left(1500),
     "Complete",
     {}},
    {"a length and a range: the range says where the part starts",
     Body.left(500),
     "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\nContent-Range: bytes 500-1499/1500\r\n\r\n" + Body.mid(500, 10),
     Body.mid(510, 990),
     Body.left(1500),
     "Complete",
     {}},
    {"a whole file to a resumed request: the bytes held are compared, kept, and the rest written after them",
     Body.left(3000),
     "HTTP/1.0 200 OK\r\nContent-Length: 4000\r\n\r\n" + Body.left(10),
     Body.mid(10),
     Body,
     "Complete",
     {}},
    {"a whole file whose first bytes are not those held is refused, and the bytes held kept",
     QByteArray(3000, 'x'),
     "HTTP/1.0 200 OK\r\nContent-Length: 4000\r\n\r\n" + Body.left(10),
     Body.mid(10),
     QByteArray(3000, 'x'),
     "Error: the source's bytes differ from the 3,000 bytes held",
     {}},
    {"a whole file shorter than the bytes held is refused, and the bytes held kept",
     QByteArray(3000, 'x'),
     "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + Body.left(10),
     Body.mid(10, 990),
     QByteArray(3000, 'x'),
     "Error: refused a file of 1,000 bytes, shorter than the 3,000 bytes held",
     {}},
    {"a negative length is refused",
     "keep",
     "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nhello",
     {},
     "keep",
     "Error: refused Content-Length \"-5\"",
     {}},
    {"a length beyond any file is refused",
     "keep",
     "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999\r\n\r\nhello",
     {},
     "keep",
     "Error: refused a file size of 99999999999999999 bytes",
     {}},
    {"bytes beyond the announced length are not written",
     {},
     "HTTP 200 OK\r\nContent-Length:100\r\n\r\n" + Body.left(50),
     Body.mid(50, 80),
     Body.left(100),
     "Complete",
     {}},
    {"404 ends the download with the reply's first line",
     "keep",
     "HTTP 404\r\nFile Not Found\r\n\r\n",
     {},
     "keep",
     "Error: HTTP 404",
     {}},
    {"404 to a new download leaves no file behind",
     {},
     "HTTP 404\r\nFile Not Found\r\n\r\n",
     {},
     "<missing>",
     "Error: HTTP 404",
     {}},
    {"a busy reply never reaches the file",
     "keep",
     "HTTP/1.0 503 Busy\r\n\r\n<html>busy</html>",
     "HTTP 200 OK\r\nContent-Length:3\r\n\r\nabc",
     "keep",
     "Error: HTTP/1.0 503 Busy",
     {}},
    {"a busy reply that says when to ask again waits until then",
     "keep",
     "HTTP/1.0 503 Busy\r\nRetry-After: 60\r\n\r\n<html>busy</html>",
     "HTTP 200 OK\r\nContent-Length:3\r\n\r\nabc",
     "keep",
     "Waiting: busy, asking again at ",
     {}},
    {"200 OK without a size header is refused",
     "keep",
     "HTTP 200 OK\r\nServer: x\r\n\r\nabc",
     {},
     "keep",
     "Error: HTTP 200 OK\r\nServer: x",
     "Bad download string: HTTP 200 OK\r\nServer: x"},
    {"a part that would leave a hole is refused",
     "keep",
     "HTTP 200 OK\r\nContent-Range: bytes=900-999/1000\r\n\r\nabc",
     {},
     "keep",
     "Error: HTTP 200 OK\r\nContent-Range: bytes=900-999/1000",
     "Bad download string: HTTP 200 OK\r\nContent-Range: bytes=900-999/1000"},
};

TEST_F(Downloading, ReplyHeaderAndBody)
{
    for (const Reply_Case& c : Reply_Cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("reply.bin");
        // All cases share one file name, so the row, the store's record, the messages and both
        // files of the case before must go. A row left over would make the next one a duplicate,
        // and a record left over could pass an old partial file off as this case's own.
        S.downloads().lv_Download.Clear();
        S.downloads().store().Download_Files.clear();
        S.Recorded().boxes.clear();
        QFile::remove(Local(name));
        QFile::remove(Part(name));
        if (!c.local_before.isEmpty())
            Own_Partial(name, c.local_before);
        Queue_Waiting(name);
        ASSERT_EQ(S.downloads().Downloads_Running, 1);

        Push_Peer peer;
        ASSERT_TRUE(peer.Giv(D.port, name));
        ASSERT_TRUE(peer.Read_Request());
        // The Range line is sent for a new download too, where it reads "bytes=0-".
        EXPECT_TRUE(peer.request.contains("Range: bytes=" + QByteArray::number(c.local_before.size()) + "-\r\n"));
        peer.Send(c.first);
        if (!c.rest.isEmpty()) {
            // The rest comes once the first part was taken.
            Wait_Until([&] {
                return S.downloads().Downloads_Running == 0 || (Record_Of(name) && Record_Of(name)->Negotiated);
            });
            // Gives the downloader time to finish with the first part, so that the rest arrives
            // separately and is not joined to the header.
            Pump(30);
            // For the two busy cases this is a complete second reply with a valid size. It comes
            // after the busy answer was taken and must leave the held bytes alone.
            peer.Send(c.rest);
            Pump(50);
        }
        peer.s.disconnectFromHost();
        // Whatever the outcome, complete, refused or waiting for a later try, the slot has to come
        // back.
        ASSERT_TRUE(Wait_Until([&] { return S.downloads().Downloads_Running == 0; }));
        // A whole file takes its name; anything else stays the partial file.
        const bool whole = c.status_after == QLatin1String("Complete");
        EXPECT_EQ(Read_File(whole ? Local(name) : Part(name)), c.file_after);
        // The other of the two names must not exist: a finished file leaves no partial file
        // behind, and an unfinished one does not appear under its final name.
        EXPECT_FALSE(QFile::exists(whole ? Part(name) : Local(name)));
        // Compares the beginning only, because the waiting status goes on with a time that differs
        // on each run.
        EXPECT_TRUE(Status(name).startsWith(c.status_after)) << Status(name).toStdString();
        if (c.box.isEmpty()) {
            EXPECT_TRUE(S.Recorded().boxes.isEmpty());
        } else {
            ASSERT_EQ(S.Recorded().boxes.size(), 1);
            EXPECT_EQ(S.Recorded().boxes[0].text, c.box);
        }
        EXPECT_EQ(S.downloads().Downloads_Running, 0);
    }
}

TEST_F(Downloading, ProgressSizeAndAFileFoundClosed)
{
    const QString name = QStringLiteral("big.bin");
    const QByteArray body = Content(30000, 11);
    Queue_Waiting(name);
    Push_Peer peer;
    ASSERT_TRUE(peer.Giv(D.port, name));
    ASSERT_TRUE(peer.Read_Request());
    peer.Send("HTTP 200 OK\r\nContent-Length:30000\r\n\r\n" + body.left(1000));
    // The length in the reply has replaced the queued 999, which is the sign that the header was
    // read.
    ASSERT_TRUE(Wait_Until([&] { return S.downloads().lv_Download.Sub(name, Col_Size) == "30000"; }));
    // The header alone leaves the status as it was.
    EXPECT_EQ(Status(name), "Got Push Response");
    Sockets* r = Record_Of(name);
    ASSERT_NE(r, nullptr);
    // The 1000 body bytes that came in the same piece as the header are counted as well.
    EXPECT_EQ(r->TotalSent, 1000);

    peer.Send(body.mid(1000, 9000));
    ASSERT_TRUE(Wait_Until([&] { return r->TotalSent == 10000; }));
    // From here on the column shows received and total: 10000 of 30000 is the 33.33% in the
    // status.
    EXPECT_EQ(S.downloads().lv_Download.Sub(name, Col_Size), "10000 of 30000");
    EXPECT_TRUE(Status(name).startsWith("33.33% ")) << Status(name).toStdString();
    EXPECT_TRUE(Status(name).contains("k/s Rem: "));

    // Closed under the download: opened again and written at its end.
    r->Close_Trans_File();
    peer.Send(body.mid(10000));
    ASSERT_TRUE(Wait_Until([&] { return r->TotalSent == 30000; }));
    peer.s.disconnectFromHost();
    ASSERT_TRUE(Wait_Until([&] { return S.downloads().Downloads_Running == 0; }));
    EXPECT_EQ(Status(name), "Complete");
    // The comparison covers the whole body, so a file that was emptied on reopening, or written
    // again from its start, fails here.
    EXPECT_EQ(Read_File(Local(name)), body);
}

TEST_F(Downloading, CutShortThenResumedGivesTheWholeFile)
{
    const QString name = QStringLiteral("resume.bin");
    const QByteArray body = Content(5000, 5);
    // The block ends the first peer's life before the download is resumed, so the second
    // connection is the only one left.
    Queue_Waiting(name, 5000);
    {
        Push_Peer peer;
        ASSERT_TRUE(peer.Giv(D.port, name));
        ASSERT_TRUE(peer.Read_Request());
        peer.Send("HTTP 200 OK\r\nContent-Length:5000\r\n\r\n" + body.left(2100));
        // Waits until the downloader has counted all 2100 bytes before closing; closing earlier
        // would leave the interruption point to chance. Record_Of is tested first because the row
        // may have no connection at that moment.
        ASSERT_TRUE(Wait_Until([&] { return Record_Of(name) && Record_Of(name)->TotalSent == 2100; }));
        peer.s.disconnectFromHost();
        ASSERT_TRUE(Wait_Until([&] { return S.downloads().Downloads_Running == 0; }));
    }
    // Cut short by the other side: interrupted with the bytes it has, and resumable.
    EXPECT_EQ(Status(name), "Interrupted at 2,100 bytes");
    EXPECT_EQ(Read_File(Part(name)), body.left(2100));
    S.downloads().Resume_Download(name);
    EXPECT_EQ(Status(name), "Requesting Push");
    // The resumed row shows 999 although 5000 was both queued and announced. The true size comes
    // back with the next reply.
    EXPECT_EQ(S.downloads().lv_Download.Sub(name, Col_Size), "999");
    EXPECT_EQ(S.downloads().Downloads_Running, 1);

    Push_Peer again;
    ASSERT_TRUE(again.Giv(D.port, name));
    ASSERT_TRUE(again.Read_Request());
    EXPECT_TRUE(again.request.endsWith("Range: bytes=2100-\r\n\r\n"));
    again.Send("HTTP 200 OK\r\nContent-Range: bytes=2100-4999/5000\r\n\r\n" + body.mid(2100));
    // TotalSent is the place reached in the file and not the bytes of this connection: 2100 were
    // held and 2900 arrive, which gives 5000.
    ASSERT_TRUE(Wait_Until([&] { return Record_Of(name) && Record_Of(name)->TotalSent == 5000; }));
    again.s.disconnectFromHost();
    ASSERT_TRUE(Wait_Until([&] { return S.downloads().Downloads_Running == 0; }));
    EXPECT_EQ(Read_File(Local(name)), body);
    EXPECT_EQ(Status(name), "Complete");
    // A complete row, and a running or waiting one, are not resumed.
    S.downloads().Resume_Download(name);
    EXPECT_EQ(S.downloads().Downloads_Running, 0);
    // The status is only written into the row; nothing is running. A resume that overlooked it
    // would take a slot and raise the count to 1.
    S.downloads().lv_Download.Set_Sub(name, Col_Status, "Requesting Push");
    S.downloads().Resume_Download(name);
    EXPECT_EQ(S.downloads().Downloads_Running, 0);
}

// The other side's machine drops the connection (a reset, no close) in the
// middle of the body: the socket reports a reset as the other side's close, so
// the download is interrupted as one cut short is, its partial file holds
// exactly the bytes that arrived, and a resume makes it whole.
TEST_F(Downloading, APeerThatDiesMidwayLeavesAFileThatResumesWhole)
{
    // Covers both sides of the option in one run: the interrupted row has to stay so that it can
    // be resumed, and the completed row has to be gone at the end.
    S.downloads().Set_chk_AutoClearDownload(true); // clears complete rows only
    const QString name = QStringLiteral("dies.bin");
    const QByteArray body = Content(400000, 9);
    Queue_Waiting(name, body.size());
    {
        Push_Peer peer;
        ASSERT_TRUE(peer.Giv(D.port, name));
        ASSERT_TRUE(peer.Read_Request());
        peer.Send("HTTP 200 OK\r\nContent-Length:400000\r\n\r\n" + body.left(150000));
        // All bytes must have been taken before the reset, because a reset may throw away data the
        // receiver has not read yet. Without this wait the 150,000 below would not be certain.
        ASSERT_TRUE(Wait_Until([&] { return Record_Of(name) && Record_Of(name)->TotalSent == 150000; }));
        // Lingering switched on with a time of zero makes the system send a reset when the socket
        // is closed, instead of the usual orderly end.
        linger hard = {1, 0};
        ::setsockopt(int(peer.s.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        // Closes the socket at once without waiting for pending output, which lets the linger
        // setting take effect.
        peer.s.abort();
        ASSERT_TRUE(Wait_Until([&] { return S.downloads().Downloads_Running == 0; }));
    }
    EXPECT_EQ(Status(name), "Interrupted at 150,000 bytes");
    EXPECT_EQ(Read_File(Part(name)), body.left(150000));

    S.downloads().Resume_Download(name);
    Push_Peer again;
    ASSERT_TRUE(again.Giv(D.port, name));
    ASSERT_TRUE(again.Read_Request());
    EXPECT_TRUE(again.request.endsWith("Range: bytes=150000-\r\n\r\n"));
    again.Send("HTTP 200 OK\r\nContent-Range: bytes=150000-399999/400000\r\n\r\n" + body.mid(150000));
    ASSERT_TRUE(Wait_Until([&] { return Record_Of(name) && Record_Of(name)->TotalSent == 400000; }));
    again.s.disconnectFromHost();
    ASSERT_TRUE(Wait_Until([&] { return S.downloads().Downloads_Running == 0; }));
    EXPECT_FALSE(S.downloads().lv_Download.Contains(name));
    EXPECT_EQ(Read_File(Local(name)), body);
    EXPECT_FALSE(QFile::exists(Part(name)));
}

// ---- Ends: write failures, socket errors, overflow, abort ----

TEST_F(Downloading, WriteFailuresEndWithAnErrorAndAMessage)
{
    struct Case {
        const char* name;
        QString folder, file;
        QString status, box;
        QString advice; // what the box says to do, after the system's words
    };
    // This folder is not created anywhere in the test. The last check makes sure that the download
    // didn't create it either.
    const QString missing = folder.path() + "/missing";
    const Case cases[] = {
        // A link put in the partial file's place (to /dev/full) is not written through.
        {"a link in the partial file's place", folder.path(), "full", "Error(0) Not a regular file",
         " in download file write 75",
         "\r\nCheck that the download folder " + folder.path() +
             " exists and may be written, or choose another on the Downloads page of the options (Config, F8)."},
        {"a folder that is not there", missing, "x.bin", "Error(0) No such file or directory",
         " in download file write 75",
         "\r\nCheck that the download folder " + missing +
             " exists and may be written, or choose another on the Downloads page of the options (Config, F8)."},
        // The disk takes the first 3000 bytes only; they stay as they came.
        {"a file size limit", folder.path(), "limit.bin", "Error(3000) File too large", " in download file write 75",
         "\r\nCheck that the download folder " + folder.path() +
             " exists and may be written, or choose another on the Downloads page of the options (Config, F8)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool limit = c.file == QLatin1String("limit.bin");
        rlimit old{};
        // Read for each case, so the old limit is at hand when the size-limit case puts it back.
        getrlimit(RLIMIT_FSIZE, &old);
        if (limit) {
            // Going past the limit raises a signal that by default ends the process. Once it is
            // ignored, the write fails with "File too large" and the download can report it.
            signal(SIGXFSZ, SIG_IGN);
            rlimit small = old;
            // Only the soft limit is lowered. The hard limit stays, so the old value can be
            // restored without special rights. While it is lowered it applies to every file this
            // process writes.
            small.rlim_cur = 3000;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        S.Recorded().boxes.clear();
        S.C.Save_Path = c.folder;
        Queue_Waiting(c.file);
        if (c.file == QLatin1String("full")) {
            // Writing to /dev/full fails with an error for a full disk. The expected status is
            // "Not a regular file" instead, which proves that the link was recognised and not
            // followed.
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), Part(c.file)));
        }
        Push_Peer peer;
        ASSERT_TRUE(peer.Giv(D.port, c.file));
        // The folder and the disk fail when the reply says the body comes.
        Wait_Until([&] {
            peer.request += peer.s.readAll();
            return S.downloads().Downloads_Running == 0 || peer.request.contains("\r\n\r\n");
        });
        // Some failures may end the download before a reply is due, so the body is sent only if it
        // is still running. It is 5000 bytes long, more than the limit of 3000 lets through.
        if (S.downloads().Downloads_Running != 0)
            peer.Send("HTTP 200 OK\r\nContent-Length:5000\r\n\r\n" + Content(5000));
        ASSERT_TRUE(Wait_Until([&] { return S.downloads().Downloads_Running == 0; }));
        EXPECT_TRUE(peer.Closed_By_Other_Side());
        // The number in brackets is the count of bytes in the partial file: 0 where nothing could
        // be written, 3000 where the size limit cut the body off.
        EXPECT_TRUE(Status(c.file).startsWith(c.status)) << Status(c.file).toStdString();
        ASSERT_EQ(S.Recorded().boxes.size(), 1);
        // Only the end of the message is compared: the place of the failure, then the advice with
        // the folder of this case.
        EXPECT_TRUE(S.Recorded().boxes[0].text.endsWith(c.box + c.advice)) << S.Recorded().boxes[0].text.toStdString();
        if (limit) {
            // Restored before the next check, so that the tests that follow can write files of
            // normal size again.
            setrlimit(RLIMIT_FSIZE, &old);
            EXPECT_EQ(Read_File(Part(c.file)), Content(5000).left(3000));
        }
    }
    EXPECT_FALSE(QFile::exists(folder.path() + "/missing"));
}

TEST_F(Downloading, SocketErrorsOverflowAndAbort)
{
    // One slot makes the push fallback strict: the failed attempt has to release the slot before
    // the waiting download can take it again, and the count must end at 1, not 0 or 2.
    S.downloads().Set_txt_MaxDL(QStringLiteral("1"));
    struct Case {
        const char* name;
        // Runs once the request has been read and the reply is awaited. The error cases call
        // Download_Error directly with a code and a text, so they don't depend on provoking a real
        // socket failure.
        std::function<void(Push_Peer&, Sockets&)> act;
        QString status; // prefix
        int running_after;
    };
    const Case cases[] = {
        {"would block is ignored",
         [&](Push_Peer&, Sockets& r) { S.downloads().Download_Error(r.Sock_Index, 24035, "Would block"); },
         "Got Push Response", 1},
        {"unreachable falls back to a push, which takes the slot again",
         [&](Push_Peer&, Sockets& r) { S.downloads().Download_Error(r.Sock_Index, 24061, "Connection refused"); },
         "Requesting Push", 1},
        {"any other error ends it with the bytes present",
         [&](Push_Peer&, Sockets& r) { S.downloads().Download_Error(r.Sock_Index, 24054, "Connection reset"); },
         "Error(64) Connection reset 24054", 0},
        {"a reply head past its bound ends it",
         [&](Push_Peer& p, Sockets& r) {
             p.Send(QByteArray(600000, 'z'));
             // Accepts either course: the head piles up in the buffer beyond the limit, or the
             // download has ended already.
             Wait_Until([&] { return r.Byters.size() > 500001 || S.downloads().Downloads_Running == 0; });
             p.Send("z"); // the arrival after the limit was passed ends it
             Wait_Until([&] { return S.downloads().Downloads_Running == 0; });
         },
         "Error: a malformed reply: a line longer than 8192 bytes", 0},
        {"abort while the reply is awaited closes the connection",
         [&](Push_Peer& p, Sockets&) {
             S.downloads().Abort_Download("e.bin");
             EXPECT_TRUE(p.Closed_By_Other_Side());
         },
         "Error-Aborted(64)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S.downloads().lv_Download.Clear();
        // Writes the 64 bytes afresh for each case; they are the 64 in "Error(64)" and
        // "Error-Aborted(64)".
        Own_Partial("e.bin", Content(64));
        Queue_Waiting("e.bin");
        Push_Peer peer;
        ASSERT_TRUE(peer.Giv(D.port, "e.bin"));
        ASSERT_TRUE(peer.Read_Request());
        Sockets* r = Record_Of("e.bin");
        ASSERT_NE(r, nullptr);
        c.act(peer, *r);
        EXPECT_TRUE(Status("e.bin").startsWith(c.status)) << Status("e.bin").toStdString();
        EXPECT_EQ(S.downloads().Downloads_Running, c.running_after);
        // The first two cases leave the download alive and in its slot. The abort gives the slot
        // back, as the next case needs it with a limit of 1.
        if (c.running_after)
            S.downloads().Abort_Download("e.bin");
        EXPECT_EQ(S.downloads().Downloads_Running, 0);
        // Whatever the other side does afterwards gives nothing back twice.
        peer.s.disconnectFromHost();
        // Lets the peer's late close reach the downloader, so that a slot released a second time
        // would show up as a count below 0.
        Pump(50);
        EXPECT_EQ(S.downloads().Downloads_Running, 0);
        // Holds for all the cases, including the one with 600000 stray bytes: nothing that comes
        // before a valid reply head may get into the partial file.
        EXPECT_EQ(Read_File(Part("e.bin")), Content(64));
    }
}

TEST_F(Downloading, AbortWaitingForThePushFreesTheSlotOnce)
{
    Queue_Waiting("w.bin");
    S.downloads().lv_Download.Select_Only(S.downloads().lv_Download.Find("w.bin"));
    S.downloads().Abort_Selected_Downloads();
    // The number is 0 because no bytes are held for this name.
    EXPECT_EQ(Status("w.bin"), "Error-Aborted(0)");
    EXPECT_EQ(S.downloads().Downloads_Running, 0);
    S.downloads().Abort_Download("w.bin"); // a second abort does nothing
    EXPECT_EQ(S.downloads().Downloads_Running, 0);
    // A GIV that comes late for the aborted download is refused.
    Push_Peer late;
    ASSERT_TRUE(late.Giv(D.port, "w.bin"));
    EXPECT_TRUE(late.Closed_By_Other_Side());
    EXPECT_EQ(S.downloads().Downloads_Running, 0);
    // A complete row, checked against its hash or not, has nothing to
    // resume; Clear removes finished rows only.
    Queue_Waiting("running.bin");
    // Taken with running.bin waiting for its push, so the count is not 0 and an unwanted start or
    // release would change it.
    const int running = S.downloads().Downloads_Running;
    for (const QString& status : {Complete_Status, Verified_Status}) {
        // The row's key is the status text itself, which keeps the two rows apart although both
        // show the name done.bin.
        S.downloads().lv_Download.Add_Top(status, "done.bin");
        S.downloads().lv_Download.Set_Sub(status, Col_Status, status);
        S.downloads().Resume_Download(status);
        EXPECT_EQ(S.downloads().lv_Download.Sub(status, Col_Status), status);
    }
    EXPECT_EQ(S.downloads().Downloads_Running, running);
    S.downloads().Clear_Download();
    // The aborted w.bin goes as well as the complete and the verified row, which leaves just the
    // download that waits for its push.
    EXPECT_EQ(S.downloads().lv_Download.Count(), 1);
    EXPECT_TRUE(S.downloads().lv_Download.Contains("running.bin"));
}

// ---- Search-list and queue actions ----

struct View_Recorder : Window_Hooks {
    // Keeps each view number in the order asked for, so a test sees how often a view was shown as
    // well as which one.
    QList<int> views;
    void Show_View(int v) override { views.push_back(v); }
};

TEST_F(Downloading, SearchListActions)
{
    View_Recorder window;
    // The servent is handed a pointer to a local object, and the fixture outlives this test body.
    // The pointer is therefore taken back at the end, before window is destroyed.
    S.Set_Window(&window);
    S.downloads().Set_txt_MaxDL(QStringLiteral("0"));
    ListTable& t = S.searches().lv_Search[1];
    t.Add_End("AA1", "one.mp3");
    // The column shows the size padded and with separators, and the plain number is set beside it.
    // The queue has to receive 1000000, without blanks or commas.
    t.Set_Sub(1, 2, Pad_Left("1,000,000", 13));
    t.Set_Value("AA1", 1000000);
    t.Set_Sub(1, 4, "1.2.3.4:6346:5:AA:0");
    t.Add_End("BB2", "two.mp3");
    t.Set_Sub(2, 2, Pad_Left("12", 13));
    t.Set_Value("BB2", 12);
    t.Set_Sub(2, 4, "5.6.7.8:6347:9:BB:1");

    t.Set_Selected(1, true);
    t.Set_Selected(2, true);
    S.searches().Butt_Download_Click(1);
    ASSERT_EQ(S.downloads().lv_Download_Queue.Count(), 2);
    EXPECT_EQ(S.downloads().lv_Download_Queue.Text(1), "one.mp3");
    EXPECT_EQ(S.downloads().lv_Download_Queue.Sub(1, 1), "1000000");
    EXPECT_EQ(S.downloads().lv_Download_Queue.Sub(2, 2), "5.6.7.8:6347:9:BB:1");

    S.downloads().lv_Download_Queue.Clear();
    t.Select_Only(2);
    S.searches().lv_Search_DblClick(1);
    EXPECT_EQ(S.downloads().lv_Download_Queue.Text(1), "two.mp3");
    // Exactly one entry: the double click switches to view 2, whereas the download button used
    // before it did not switch at all.
    EXPECT_EQ(window.views, QList<int>{2});

    S.searches().mnuSearch_Ignore(1);
    // The host to ignore is the address and port at the front of the location, without the index
    // and the fields after it.
    EXPECT_TRUE(S.connections().Is_Ignored_Host("5.6.7.8:6347"));
    S.searches().mnuSearch_Copy(1);
    // The link is put together from three parts of the row: address and port, the index 9, and the
    // file name.
    EXPECT_EQ(S.Recorded().clipboard, "http://5.6.7.8:6347/get/9/two.mp3");
    S.downloads().lv_Download_Queue.Clear();
    S.searches().mnuSearch_Download(1);
    EXPECT_EQ(S.downloads().lv_Download_Queue.Text(1), "two.mp3");

    // Nothing selected: nothing happens.
    t.Clear_Selection();
    S.searches().Butt_Download_Click(1);
    S.searches().mnuSearch_Download(1);
    // The one row is the one queued by the menu just before; neither call without a selection has
    // added to it.
    EXPECT_EQ(S.downloads().lv_Download_Queue.Count(), 1);
    S.Set_Window(nullptr);
}

TEST_F(Downloading, QueueKeys)
{
    S.downloads().Set_txt_MaxDL(QStringLiteral("0"));
    // Each location contains the row's own letter, so it can be checked afterwards whether the
    // sub-items moved along with the name.
    for (const char* n : {"A", "B", "C"})
        S.downloads().Queue_Download(n, 1, QStringLiteral("loc") + n);
    ListTable& q = S.downloads().lv_Download_Queue;
    auto order = [&] {
        QString o;
        for (int p = 1; p <= q.Count(); ++p)
            o += q.Text(p);
        return o;
    };
    struct Case {
        int select; // position selected first, 0 for none
        int key;
        bool shift;
        QString order_after;
        int selected_after; // position, 0 for none
    };
    // The cases build on each other, each starting from the order the last one left, so they can't
    // be rearranged freely. Shift+Down on the first row turns ABC into BAC, Shift+Up on the third
    // turns that into BCA, and deleting the second leaves BA. At the top and bottom edge a move
    // changes nothing, and the selection follows a moved row.
    const Case cases[] = {
        {1, Qt::Key_Up, true, "ABC", 1},
        {3, Qt::Key_Down, true, "ABC", 3},
        {1, Qt::Key_Down, true, "BAC", 2},
        {3, Qt::Key_Up, true, "BCA", 2},
        {0, Qt::Key_Delete, false, "BCA", 0},
        {2, Qt::Key_Up, false, "BCA", 2}, // without Shift the arrows do nothing here
        {2, Qt::Key_Delete, false, "BA", 0},
    };
    for (const Case& c : cases) {
        // Removes the selection left by the case before; otherwise the Delete case with position 0
        // would still have a row to remove.
        q.Clear_Selection();
        if (c.select)
            q.Select_Only(c.select);
        S.downloads().Queue_Key(c.key, c.shift);
        EXPECT_EQ(order(), c.order_after);
        EXPECT_EQ(q.First_Selected(), c.selected_after);
    }
    EXPECT_EQ(q.Sub(q.Find("A"), 2), "locA"); // a moved row keeps its sub-items
    q.Select_Only(1);
    S.downloads().Remove_Queue_Selected();
    EXPECT_EQ(order(), "A");
}

TEST(Format_Time_Left, Thresholds)
{
    // Both limits belong to the smaller unit: 60 is still seconds and 3600 still minutes. Seconds
    // are rounded before they are split, so 7199.6 becomes 7200 and reads 2 h 00 m. In the hour
    // form the leftover seconds are dropped: 3725 is 1 h 2 m 5 s and reads 1 h 02 m.
    const std::pair<double, const char*> cases[] = {
        {42.4, "42 s"},      {60, "60 s"},         {61, "1 m 01 s"},     {65, "1 m 05 s"},
        {3600, "60 m 00 s"}, {3725.2, "1 h 02 m"}, {7199.6, "2 h 00 m"}, {0, "0 s"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(Format_Time_Left(seconds), text) << seconds;
    // This test doesn't use the fixture, so it has to set the locale itself.
    QLocale::setDefault(QLocale::c());
    // The last argument is the bytes still to come: 65 * 1000 * 3.2 is 208000, which at 3.2
    // thousand bytes a second takes 65 seconds.
    EXPECT_EQ(Progress_Text(45.1, 3.2, 65 * 1000 * 3.2), "45.10% 3.2k/s Rem: 1 m 05 s");
    // At a speed of 0 no time can be worked out, so the text says Unknown instead of dividing by
    // zero.
    EXPECT_EQ(Progress_Text(0, 0, 100), "0.00% 0.0k/s Rem: Unknown");
}
