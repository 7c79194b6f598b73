// Uploads: requests, refusals, the range, the web page, streaming by the
// upload timer and every end of an upload. The other side is a plain HTTP
// client on 127.0.0.1 (QTcpSocket, and curl for the web page); the timer is
// ticked by hand where a test counts chunks.
#include "support/servent_fixture.h"

#include "core/text_numbers.h"
#include "transfers/format.h"
#include "transfers/web_page.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

QByteArray Content(int n, int seed = 1)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int k = 0; k < n; ++k)
        b[k] = char((k * 13 + seed) % 253);
    return b;
}

const QByteArray Not_Found = "HTTP 404\r\nFile Not Found\r\n\r\n";
const QByteArray Limit_Reached = "HTTP 404\r\n\r\nMaximum Uploads Reached\r\n\r\n";
const QByteArray Page_Head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                             "content=\"width=device-width, initial-scale=1\"><title>Quorvane Web Interface</title>"
                             "</head><BODY BGCOLOR=\"Black\" TEXT=\"Gray\" ALINK=\"#7EC3EA\" VLINK=\"#30506F\" "
                             "LINK=\"#4978A3\">";

QByteArray Header_For(const QByteArray& size_line)
{
    return "HTTP 200 OK\r\nServer: Quorvane\r\nContent-type:application/binary\r\n" + size_line + "\r\n\r\n";
}

struct Client {
    QTcpSocket s;
    QByteArray got;

    bool Get(int port, const QByteArray& request)
    {
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!Wait_Until([&] { return s.state() == QAbstractSocket::ConnectedState; }))
            return false;
        s.write(request);
        s.flush();
        return true;
    }
    bool Wait_For(qsizetype n)
    {
        return Wait_Until([&] {
            got += s.readAll();
            return got.size() >= n;
        });
    }
    bool Wait_Closed()
    {
        return Wait_Until([&] {
            got += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        });
    }
};

class Uploading : public ::testing::Test {
protected:
    Test_Servent U;
    QTemporaryDir share;
    Servent& S = *U.s;

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        U.Start();
        S.uploads().Set_txt_MaxUL(QStringLiteral("4"));
        // The tests tick the timer by hand unless they say otherwise.
        S.uploads().tmr_Upload.setInterval(3600000);
    }
    // A shared file; answers its index.
    int Share(const QString& name, const QByteArray& content)
    {
        const QString path = share.filePath(QString::number(S.Library.Count() + 1) + QStringLiteral(".bin"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        S.Library.Add_Shared_File(name, path, double(content.size()));
        return S.Library.Count();
    }
    QString Path_Of(int index) { return S.Library.Item(index)->File_Path; }
    // The upload that serves a client: its key, once the request was answered.
    QString Key_Of_Top_Row() { return S.uploads().lv_Upload.Count() ? S.uploads().lv_Upload.Key(1) : QString(); }
    Sockets& Record_Of(const QString& key)
    {
        return S.connections().Rec(S.uploads().lv_Upload.Sub(key, Col_Socket).toInt());
    }
    QString Status(const QString& key) { return S.uploads().lv_Upload.Sub(key, Col_Status); }
    // A running upload of file `index`, from the range start; answers its key.
    QString Start_Upload(Client& c, int index, const QByteArray& extra_header = {})
    {
        const int rows = S.uploads().lv_Upload.Count();
        EXPECT_TRUE(c.Get(U.port, "GET /get/" + QByteArray::number(index) + "/" +
                                      To_Wire(S.Library.Item(index)->File_Name).replace(" ", "%20") +
                                      " HTTP/1.0\r\nUser-Agent: Test\r\n" + extra_header + "\r\n"));
        EXPECT_TRUE(Wait_Until([&] { return S.uploads().lv_Upload.Count() > rows; }));
        return Key_Of_Top_Row();
    }
};

} // namespace

// ---- Requests ----

struct Request_Case {
    const char* name;
    QByteArray request;
    QByteArray reply; // the whole reply of a refusal, the header of a file
    bool served;
};

const Request_Case Request_Cases[] = {
    {"escaped name, any letter case", "GET /get/3/my%20SONG%20%28live%29.MP3 HTTP/1.0\r\n\r\n",
     Header_For("Content-Length:1000"), true},
    {"an ampersand", "GET /get/2/a%26b.txt HTTP/1.0\r\n\r\n", Header_For("Content-Length:1000"), true},
    {"any word in place of get", "GET /fetch/1/song.mp3 HTTP/1.0\r\n\r\n", Header_For("Content-Length:1000"), true},
    {"a name that holds HTTP", "GET /get/4/HTTP%20guide.txt HTTP/1.0\r\n\r\n", Header_For("Content-Length:1000"), true},
    {"range from 0 gets the length", "GET /get/1/song.mp3 HTTP/1.0\r\nRange: bytes=0-\r\n\r\n",
     Header_For("Content-Length:1000"), true},
    {"range from 500, its end ignored", "GET /get/1/song.mp3 HTTP/1.0\r\nRange: bytes=500-600\r\n\r\n",
     Header_For("Content-Range: bytes=500-999/1000"), true},
    {"a suffix range is ignored", "GET /get/1/song.mp3 HTTP/1.0\r\nRange: bytes=-500\r\n\r\n",
     Header_For("Content-Length:1000"), true},
    {"a later range line wins", "GET /get/1/song.mp3 HTTP/1.0\r\nrange: bytes=200-\r\nRange: bytes=300-\r\n\r\n",
     Header_For("Content-Range: bytes=300-999/1000"), true},
    {"a range beyond the file is refused", "GET /get/1/song.mp3 HTTP/1.0\r\nRange: bytes=1500-\r\n\r\n",
     "HTTP 416 Range Not Satisfiable\r\nServer: Quorvane\r\nContent-Range: bytes */1000\r\n\r\n", false},
    {"a name outside Latin-1 in UTF-8", "GET /get/5/caf\xC3\xA9 \xE6\x97\xA5.mp3 HTTP/1.0\r\n\r\n",
     Header_For("Content-Length:1000"), true},
    {"the same name escaped", "GET /get/5/caf%C3%A9%20%E6%97%A5.mp3 HTTP/1.0\r\n\r\n",
     Header_For("Content-Length:1000"), true},
    {"a Latin-1 name in the one byte a character of older servents", "GET /get/6/d\xE9j\xE0.mp3 HTTP/1.0\r\n\r\n",
     Header_For("Content-Length:1000"), true},
    {"a name of another entry", "GET /get/3/song.mp3 HTTP/1.0\r\n\r\n", Not_Found, false},
    {"an index that names nothing", "GET /get/99/x HTTP/1.0\r\n\r\n", Not_Found, false},
    {"no slash at all", "GET nothing HTTP/1.0\r\n\r\n", Not_Found, false},
    {"nothing after the first slash", "GET /\r\nUser-Agent: Test\r\n\r\n", Not_Found, false},
};

TEST_F(Uploading, RequestsAndRefusals)
{
    Share("song.mp3", Content(1000));
    Share("a&b.txt", Content(1000));
    Share("My Song (live).mp3", Content(1000));
    Share("HTTP guide.txt", Content(1000));
    Share(QString::fromUtf8("caf\xC3\xA9 \xE6\x97\xA5.mp3"), Content(1000));
    Share(QString::fromUtf8("d\xC3\xA9j\xC3\xA0.mp3"), Content(1000));
    for (const Request_Case& c : Request_Cases) {
        SCOPED_TRACE(c.name);
        const double out_before = S.Stats.Bytes_Out();
        Client client;
        ASSERT_TRUE(client.Get(U.port, c.request));
        if (!c.served) {
            ASSERT_TRUE(client.Wait_Closed());
            EXPECT_EQ(client.got, c.reply);
            EXPECT_EQ(S.uploads().lv_Upload.Count(), 0);
            EXPECT_EQ(S.uploads().Uploads_Running, 0);
            continue;
        }
        ASSERT_TRUE(client.Wait_For(c.reply.size()));
        EXPECT_EQ(client.got, c.reply);
        EXPECT_EQ(S.Stats.Bytes_Out() - out_before, double(c.reply.size()));
        ASSERT_EQ(S.uploads().lv_Upload.Count(), 1);
        const QString key = Key_Of_Top_Row();
        const QString name = S.uploads().lv_Upload.Text(1);
        EXPECT_TRUE(key.endsWith(name));
        EXPECT_TRUE(Is_Numeric(key.chopped(name.size())));
        EXPECT_EQ(S.uploads().lv_Upload.Sub(1, 1), "127.0.0.1");
        EXPECT_EQ(Status(key), "Sending");
        EXPECT_EQ(S.uploads().lv_Upload.Sub(1, Col_Up_Size), "1000");
        EXPECT_EQ(S.uploads().Active_Uploads, QStringList{key});
        EXPECT_EQ(S.uploads().Uploads_Running, 1);
        EXPECT_TRUE(S.uploads().tmr_Upload.isActive());
        S.uploads().Abort_Upload(key);
        EXPECT_TRUE(client.Wait_Closed());
        S.uploads().lv_Upload.Clear();
        EXPECT_EQ(S.uploads().Uploads_Running, 0);
    }
}

TEST_F(Uploading, LimitRefusesFilesAndThePage)
{
    Share("song.mp3", Content(1000));
    S.uploads().Set_txt_MaxUL(QStringLiteral("1"));
    S.C.chk_Enable_Server = true;
    Client first;
    Start_Upload(first, 1);
    ASSERT_EQ(S.uploads().Uploads_Running, 1);
    for (const QByteArray& request : {QByteArray("GET /get/1/song.mp3 HTTP/1.0\r\n\r\n"),
                                      QByteArray("GET / HTTP/1.0\r\nUser-Agent: Test\r\n\r\n")}) {
        Client second;
        ASSERT_TRUE(second.Get(U.port, request));
        ASSERT_TRUE(second.Wait_Closed());
        EXPECT_EQ(second.got, Limit_Reached);
    }
    EXPECT_EQ(S.uploads().Uploads_Running, 1);
    EXPECT_EQ(S.uploads().lv_Upload.Count(), 1);
}

// ---- The web page ----

TEST_F(Uploading, WebPage)
{
    struct Case {
        const char* name;
        bool enabled;
        bool files;
        QByteArray reply;
    };
    const Case cases[] = {
        {"enabled: names escaped in the text, links percent-escaped UTF-8, sizes also readable", true, true,
         "HTTP 200 OK\r\nServer: Quorvane\r\n\r\n\r\n" + Page_Head + "<H1>3 shared files</H1>" +
             "<A HREF=\"get/1/a%3Cb%3E%20%26%20%22c%27.txt\">a&lt;b&gt; &amp; &quot;c&#39;.txt</A>:  1,234,567 "
             "bytes (1.2 MiB)<BR><A HREF=\"get/2/zero.txt\">zero.txt</A>:   bytes<BR>"
             "<A HREF=\"get/3/%C3%A9t%C3%A9%20%E2%99%AB.mp3\">\xC3\xA9t\xC3\xA9 \xE2\x99\xAB.mp3</A>:  1,023 "
             "bytes<BR></body></html>"},
        {"enabled with an empty library", true, false,
         "HTTP 200 OK\r\nServer: Quorvane\r\n\r\n\r\n" + Page_Head + "<H1>0 shared files</H1></body></html>"},
        {"disabled", false, true,
         "HTTP 404\r\n<html><head><title>Quorvane Web Interface</title></head><body><H1>QUORVANE</H1><BR>Web "
         "Interface Not Enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S.Library.Clear_Shared_Files();
        if (c.files) {
            S.Library.Add_Shared_File("a<b> & \"c'.txt", "/nowhere/1", 1234567);
            S.Library.Add_Shared_File("zero.txt", "/nowhere/2", 0);
            S.Library.Add_Shared_File(QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x99\xAB.mp3"), "/nowhere/3", 1023);
        }
        S.C.chk_Enable_Server = c.enabled;
        Client client;
        ASSERT_TRUE(client.Get(U.port, "GET / HTTP/1.0\r\nUser-Agent: Test\r\n\r\n"));
        ASSERT_TRUE(client.Wait_Closed());
        EXPECT_EQ(client.got, c.reply);
        EXPECT_EQ(S.uploads().Uploads_Running, 0);
        EXPECT_EQ(S.uploads().lv_Upload.Count(), 0);
    }
}

TEST(WebPage, ReadableSizes)
{
    const std::pair<double, const char*> cases[] = {
        {0, ""},
        {1023, ""},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1.0 MiB"},
        {1048576, "1.0 MiB"},
        {3.5 * 1073741824, "3.5 GiB"},
        {5.0 * 1099511627776 * 1024, "5120.0 TiB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(Readable_Size(size), QString::fromLatin1(text)) << size;
}

TEST_F(Uploading, PageAndFileFetchedWithCurl)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is not installed";
    S.uploads().tmr_Upload.setInterval(5);
    const QByteArray body = Content(50000, 9);
    Share("movie clip.avi", body);
    const QByteArray odd_body = Content(3000, 4);
    const QString odd_name = QString::fromUtf8("Tom & Jerry <\"live\"> 'd\xC3\xA9j\xC3\xA0 vu' \xE6\x9D\xB1 100%.mp3");
    Share(odd_name, odd_body);
    S.C.chk_Enable_Server = true;
    auto fetch = [&](const QString& url) {
        // The page's reply has no protocol version in its status line, so
        // curl reads it as a version 0.9 response and writes it out whole;
        // a file comes in an HTTP/1.1 reply, of which curl writes the body.
        QProcess p;
        p.start(curl, {QStringLiteral("-s"), QStringLiteral("--http0.9"), QStringLiteral("--max-time"),
                       QStringLiteral("20"), url});
        Wait_Until([&] { return p.state() == QProcess::NotRunning; }, 25000);
        return p.readAllStandardOutput();
    };
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(U.port);
    const QByteArray page = fetch(base + QStringLiteral("/"));
    EXPECT_TRUE(page.contains("<A HREF=\"get/1/movie%20clip.avi\">movie clip.avi</A>:  50,000 bytes (48.8 KiB)<BR>"))
        << page.toStdString();
    // The link as a browser follows it.
    const QByteArray file = fetch(base + QStringLiteral("/get/1/movie%20clip.avi"));
    EXPECT_EQ(file, body);
    ASSERT_TRUE(Wait_Until([&] { return S.uploads().Uploads_Running == 0; }));
    EXPECT_EQ(Status(Key_Of_Top_Row()), "Complete");

    // A name with markup characters, a '%' and letters outside ASCII: the
    // page shows it escaped, and its link, followed as written, fetches it.
    const QString odd_text = QString::fromUtf8(page).section(QStringLiteral("<A HREF=\"get/2/"), 1);
    const QString odd_link = odd_text.section(u'"', 0, 0);
    EXPECT_EQ(odd_text.section(u'>', 1).section(QStringLiteral("</A>"), 0, 0),
              QString::fromUtf8("Tom &amp; Jerry &lt;&quot;live&quot;&gt; &#39;d\xC3\xA9j\xC3\xA0 vu&#39; \xE6\x9D\xB1 "
                                "100%.mp3"));
    EXPECT_EQ(odd_link, QStringLiteral("Tom%20%26%20Jerry%20%3C%22live%22%3E%20%27d%C3%A9j%C3%A0%20vu%27%20%E6%9D%B1%20"
                                       "100%25.mp3"));
    const QByteArray odd_file = fetch(base + QStringLiteral("/get/2/") + odd_link);
    EXPECT_EQ(odd_file, odd_body);
}

// ---- Streaming ----

TEST_F(Uploading, TwentyThousandBytesInThreeChunks)
{
    const QByteArray body = Content(20000);
    Share("twenty.bin", body);
    Client client;
    const QString key = Start_Upload(client, 1);
    Sockets& r = Record_Of(key);
    const qint64 chunks[] = {8192, 16384, 20000};
    for (const qint64 total : chunks) {
        S.uploads().tmr_Upload_Timer();
        EXPECT_EQ(r.TotalSent, total);
        EXPECT_EQ(S.uploads().lv_Upload.Sub(key, Col_Up_Size), QString::number(total) + " of 20000");
        ASSERT_TRUE(client.Wait_For(Header_For("Content-Length:20000").size() + total));
    }
    EXPECT_TRUE(Status(key).startsWith("100.00% ")) << Status(key).toStdString();
    EXPECT_EQ(S.uploads().Uploads_Running, 1);
    S.uploads().tmr_Upload_Timer(); // the fourth tick finds it complete
    EXPECT_EQ(Status(key), "Complete");
    EXPECT_EQ(S.uploads().Uploads_Running, 0);
    EXPECT_TRUE(S.uploads().Active_Uploads.isEmpty());
    ASSERT_TRUE(client.Wait_Closed());
    EXPECT_EQ(client.got, Header_For("Content-Length:20000") + body);
    S.uploads().tmr_Upload_Timer(); // nothing runs: the timer switches itself off
    EXPECT_FALSE(S.uploads().tmr_Upload.isActive());
}

TEST_F(Uploading, RangesAndAutoClear)
{
    const QByteArray body = Content(20000, 4);
    Share("twenty.bin", body);
    struct Case {
        const char* name;
        QByteArray range;
        QByteArray reply;
        bool auto_clear;
    };
    const Case cases[] = {
        {"the last 5000 bytes in one tick", "Range: bytes=15000-\r\n",
         Header_For("Content-Range: bytes=15000-19999/20000") + body.mid(15000), false},
        {"auto clear removes the finished row", {}, Header_For("Content-Length:20000") + body, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S.C.chk_AutoClearUploads = c.auto_clear;
        S.uploads().lv_Upload.Clear();
        Client client;
        const QString key = Start_Upload(client, 1, c.range);
        if (c.range.contains("15000")) {
            S.uploads().tmr_Upload_Timer();
            EXPECT_EQ(Record_Of(key).TotalSent, 20000);
            EXPECT_TRUE(Status(key).startsWith("100.00% ")) << Status(key).toStdString();
        }
        for (int tick = 0; tick < 5; ++tick)
            S.uploads().tmr_Upload_Timer();
        ASSERT_TRUE(client.Wait_Closed());
        EXPECT_EQ(client.got, c.reply);
        EXPECT_EQ(S.uploads().Uploads_Running, 0);
        if (c.auto_clear)
            EXPECT_FALSE(S.uploads().lv_Upload.Contains(key));
        else
            EXPECT_EQ(Status(key), "Complete");
    }
}

TEST_F(Uploading, AFullSendQueueIsSkippedUntilItDrains)
{
    const QByteArray body = Content(1 << 20, 6);
    Share("mega.bin", body);
    Client client;
    const QString key = Start_Upload(client, 1);
    Sockets& r = Record_Of(key);
    // No event runs between these ticks, so nothing leaves the socket's queue:
    // once the queue is full every tick is refused and reads the same bytes again.
    for (int tick = 0; tick < 100; ++tick)
        S.uploads().tmr_Upload_Timer();
    const qint64 chunks_to_fill = (SocketControl::Send_Queue_Limit + 8191) / 8192;
    EXPECT_EQ(r.TotalSent, chunks_to_fill * 8192);
    EXPECT_FALSE(S.Socks.Is_Writable(r.Sock_Index));
    ASSERT_TRUE(Wait_Until(
        [&] {
            S.uploads().tmr_Upload_Timer();
            client.got += client.s.readAll();
            return S.uploads().Uploads_Running == 0;
        },
        30000));
    ASSERT_TRUE(client.Wait_Closed());
    EXPECT_EQ(client.got, Header_For("Content-Length:1048576") + body);
}

TEST_F(Uploading, RealTimerAndThrottle)
{
    S.uploads().Set_sld_Throttle(10);
    EXPECT_EQ(S.uploads().tmr_Upload.interval(), 10);
    const QByteArray body = Content(100000, 2);
    Share("hundred.bin", body);
    Client client;
    Start_Upload(client, 1);
    ASSERT_TRUE(client.Wait_Closed());
    EXPECT_EQ(client.got, Header_For("Content-Length:100000") + body);
    EXPECT_EQ(S.uploads().Uploads_Running, 0);
    ASSERT_TRUE(Wait_Until([&] { return !S.uploads().tmr_Upload.isActive(); }));

    S.C.sld_Throttle_Tip = QStringLiteral("10");
    const std::pair<int, int> moves[] = {{500, 500}, {5, 5}, {0, 5}, {900, 500}, {37, 37}};
    for (const auto& [value, interval] : moves) {
        S.uploads().Set_sld_Throttle(value);
        EXPECT_EQ(S.uploads().tmr_Upload.interval(), interval) << value;
        EXPECT_EQ(S.C.sld_Throttle, interval) << value;
        EXPECT_TRUE(S.C.sld_Throttle_Tip.isEmpty());
    }
}

TEST_F(Uploading, RequestsInTheSameMillisecondGetTheirOwnRows)
{
    struct Fixed_Clock : Clock {
        qint64 Tick() const override { return 777000; }
    } clock;
    S.Set_Clock(&clock);
    Share("same.bin", Content(100));
    Client a, b;
    const QString key_a = Start_Upload(a, 1);
    const QString key_b = Start_Upload(b, 1);
    EXPECT_EQ(key_a, "777000same.bin");
    EXPECT_EQ(key_b, "777001same.bin");
    EXPECT_EQ(S.uploads().Uploads_Running, 2);
    S.uploads().tmr_Upload_Timer();
    S.uploads().tmr_Upload_Timer();
    EXPECT_EQ(S.uploads().Uploads_Running, 0);
    EXPECT_EQ(Status(key_a), "Complete");
    EXPECT_EQ(Status(key_b), "Complete");
    S.Set_Clock(nullptr);
}

// ---- Ends ----

TEST_F(Uploading, EndsAbortAndClear)
{
    Share("twenty.bin", Content(20000));
    struct Case {
        const char* name;
        std::function<void(Client&, const QString& key)> act;
        QString status;
    };
    const Case cases[] = {
        {"the other side closes early",
         [&](Client& c, const QString&) {
             S.uploads().tmr_Upload_Timer();
             c.s.disconnectFromHost();
             Wait_Until([&] { return S.uploads().Uploads_Running == 0; });
         },
         "Error - Disconnected"},
        {"the other side closes after every byte was taken",
         [&](Client& c, const QString&) {
             for (int k = 0; k < 3; ++k)
                 S.uploads().tmr_Upload_Timer();
             c.Wait_For(20000);
             c.s.disconnectFromHost();
             Wait_Until([&] { return S.uploads().Uploads_Running == 0; });
         },
         "Complete"},
        {"a socket error",
         [&](Client&, const QString& key) {
             S.uploads().Upload_Error(Record_Of(key).Sock_Index, 24054, "Connection reset");
         },
         "Error: Connection reset"},
        {"an overflowing receive buffer",
         [&](Client&, const QString& key) { S.uploads().Upload_Overflow(Record_Of(key).Sock_Index); },
         "Error: Buffer was too full"},
        {"the user aborts",
         [&](Client& c, const QString& key) {
             S.uploads().lv_Upload.Select_Only(S.uploads().lv_Upload.Find(key));
             S.uploads().Abort_Selected_Uploads();
             EXPECT_TRUE(c.Wait_Closed());
         },
         "Aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        const QString key = Start_Upload(client, 1);
        c.act(client, key);
        EXPECT_EQ(Status(key), c.status);
        EXPECT_EQ(S.uploads().Uploads_Running, 0);
        EXPECT_FALSE(S.uploads().Active_Uploads.contains(key));
        // A finished row is not aborted again, and nothing is given back twice.
        S.uploads().Abort_Upload(key);
        S.uploads().tmr_Upload_Timer();
        EXPECT_EQ(Status(key), c.status);
        EXPECT_EQ(S.uploads().Uploads_Running, 0);
    }
    // Clear keeps the running upload only.
    Client running;
    const QString live = Start_Upload(running, 1);
    ASSERT_EQ(S.uploads().lv_Upload.Count(), 6);
    S.uploads().Clear_Uploads();
    ASSERT_EQ(S.uploads().lv_Upload.Count(), 1);
    EXPECT_EQ(S.uploads().lv_Upload.Key(1), live);
}

// The client's machine drops the connection (a reset) in the middle of the
// body: the upload ends, its record is given back, and the client's resume
// from the bytes it holds gets exactly the rest.
TEST_F(Uploading, AClientThatDiesMidwayResumesToAnIdenticalCopy)
{
    const QByteArray body = Content(100000, 4);
    Share("dies.bin", body);
    Client first;
    const QString key = Start_Upload(first, 1);
    const int slot = Record_Of(key).Sock_Index;
    const QByteArray header = Header_For("Content-Length:100000");
    for (int tick = 0; tick < 3; ++tick)
        S.uploads().tmr_Upload_Timer();
    ASSERT_TRUE(first.Wait_For(header.size() + 3 * 8192));
    linger hard = {1, 0};
    ::setsockopt(int(first.s.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    first.s.abort();
    ASSERT_TRUE(Wait_Until([&] {
        S.uploads().tmr_Upload_Timer();
        return S.uploads().Uploads_Running == 0;
    }));
    EXPECT_FALSE(Status(key).startsWith("Sending")) << Status(key).toStdString();
    EXPECT_FALSE(S.connections().Rec(slot).In_Use);
    EXPECT_TRUE(S.uploads().Active_Uploads.isEmpty());
    const QByteArray held = first.got.mid(header.size());
    ASSERT_EQ(held, body.left(held.size()));

    Client again;
    const QString resumed = Start_Upload(again, 1, "Range: bytes=" + QByteArray::number(held.size()) + "-\r\n");
    ASSERT_TRUE(Wait_Until([&] {
        S.uploads().tmr_Upload_Timer();
        return S.uploads().Uploads_Running == 0;
    }));
    EXPECT_EQ(Status(resumed), "Complete");
    ASSERT_TRUE(again.Wait_Closed());
    const QByteArray range_header =
        Header_For("Content-Range: bytes=" + QByteArray::number(held.size()) + "-99999/100000");
    ASSERT_TRUE(again.got.startsWith(range_header));
    EXPECT_EQ(held + again.got.mid(range_header.size()), body);
}

// A shared file that cannot be read any more after the scan (its rights taken
// away, a folder or a FIFO now in its place) ends its upload with an error at
// once, never waiting on the FIFO, and the servent goes on serving the others.
TEST_F(Uploading, ASharedFileUnreadableAfterTheScanEndsItsUploadAlone)
{
    struct Case {
        const char* name;
        std::function<bool(const QString&)> spoil;
        QString status;
    };
    const Case cases[] = {
        {"rights taken away",
         [](const QString& path) {
             // Rights do not stop the superuser.
             return geteuid() != 0 && QFile::setPermissions(path, QFileDevice::Permissions{});
         },
         "Error: Permission denied"},
        {"a folder in its place", [](const QString& path) { return QFile::remove(path) && QDir().mkdir(path); },
         "Error: Is a directory"},
        {"a FIFO in its place",
         [](const QString& path) {
             return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         "Error: Not a regular file"},
    };
    const QByteArray body = Content(30000, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int spoilt = Share("spoilt.bin", body);
        const int good = Share("good.bin", body);
        if (!c.spoil(Path_Of(spoilt)))
            continue;
        Client refused, served;
        const QString k_spoilt = Start_Upload(refused, spoilt);
        const QString k_good = Start_Upload(served, good);
        for (int tick = 0; tick < 6 && S.uploads().Uploads_Running > 0; ++tick)
            S.uploads().tmr_Upload_Timer();
        EXPECT_EQ(Status(k_spoilt), c.status);
        EXPECT_EQ(Status(k_good), "Complete");
        EXPECT_TRUE(refused.Wait_Closed());
        EXPECT_EQ(refused.got, Header_For("Content-Length:30000"));
        ASSERT_TRUE(served.Wait_Closed());
        EXPECT_EQ(served.got, Header_For("Content-Length:30000") + body);
        QFile::setPermissions(Path_Of(spoilt), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

TEST_F(Uploading, AnUploadThatCannotGoOnEndsAloneAndTheTimerKeepsServing)
{
    S.uploads().Set_txt_MaxUL(QStringLiteral("10"));
    const QByteArray body = Content(30000, 8);
    Share("good.bin", body);
    Share("closed.bin", body);
    Share("gone.bin", body);
    Share("shrunk.bin", body);
    Share("no row.bin", body);
    Client good, closed, gone, shrunk, norow;
    const QString k_good = Start_Upload(good, 1);
    const QString k_closed = Start_Upload(closed, 2);
    const QString k_gone = Start_Upload(gone, 3);
    const QString k_shrunk = Start_Upload(shrunk, 4);
    const QString k_norow = Start_Upload(norow, 5);
    ASSERT_EQ(S.uploads().Uploads_Running, 5);
    S.uploads().tmr_Upload_Timer();

    // Closed under the upload: opened again by its path, and it goes on.
    Record_Of(k_closed).Close_Trans_File();
    // Closed and removed from the disk: it cannot be opened again.
    Record_Of(k_gone).Close_Trans_File();
    QFile::remove(Path_Of(3));
    // Cut shorter than its size.
    QFile::resize(Path_Of(4), 100);
    // Its row is gone.
    const int norow_slot = Record_Of(k_norow).Sock_Index;
    S.uploads().lv_Upload.Remove(k_norow);

    for (int tick = 0; tick < 6; ++tick)
        S.uploads().tmr_Upload_Timer();
    EXPECT_EQ(S.uploads().Uploads_Running, 0);
    EXPECT_EQ(Status(k_good), "Complete");
    EXPECT_EQ(Status(k_closed), "Complete");
    EXPECT_EQ(Status(k_gone), "Error: No such file or directory");
    EXPECT_EQ(Status(k_shrunk), "Error: File is shorter than its size");
    EXPECT_FALSE(S.connections().Rec(norow_slot).In_Use);
    for (Client* c : {&good, &closed, &gone, &shrunk, &norow})
        EXPECT_TRUE(c->Wait_Closed());
    EXPECT_EQ(good.got, Header_For("Content-Length:30000") + body);
    EXPECT_EQ(closed.got, Header_For("Content-Length:30000") + body);
    EXPECT_TRUE(S.uploads().Active_Uploads.isEmpty());
}
