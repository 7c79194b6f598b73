// HTTP message heads: the request and reply parsers, the fields file
// transfers act on (targets, ranges, lengths, retry times) and the replies we
// build.
#include "library/urn.h"
#include "transfers/http11.h"
#include "transfers/http11_fields.h"
#include "transfers/http11_replies.h"

#include <gtest/gtest.h>
#include <memory>

using namespace qv;
using namespace qv::http;

namespace {

const QByteArray Sha1_B32 = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"; // SHA-1 of "abc"

// A copy of bytes in a heap block of exactly their size, with no terminator
// after it, so a read past the end is a read past the block (seen by ASan).
class Exact_Buffer {
public:
    explicit Exact_Buffer(QByteArrayView bytes)
        : size_(bytes.size()), data_(new char[size_t(std::max<qsizetype>(1, size_))])
    {
        std::memcpy(data_.get(), bytes.data(), size_t(size_));
    }
    QByteArrayView View() const { return QByteArrayView(data_.get(), size_); }

private:
    qsizetype size_;
    std::unique_ptr<char[]> data_;
};

Parse_Result Request_Of(QByteArrayView text, Request& r)
{
    return Parse_Request(Exact_Buffer(text).View(), r);
}

Parse_Result Reply_Of(QByteArrayView text, Reply& r)
{
    return Parse_Reply(Exact_Buffer(text).View(), r);
}

// Good messages, as servents send them.
const QByteArray Good_Requests[] = {
    "GET /get/1/lab alpha song.mp3 HTTP/1.0\r\nUser-Agent: Quorvane\r\nRange: bytes=0-\r\n\r\n",
    "GET /get/1/qv%20gamma%20song.mp3 HTTP/1.1\r\nUser-Agent: x\r\nHost: 127.0.0.1:6346\r\n"
    "Connection: Upgrade\r\nX-Queue: 1.1\r\n\r\n",
    "GET /uri-res/N2R?urn:sha1:" + Sha1_B32 + " HTTP/1.1\nHost: h\nRange: bytes=100-199\n\n",
    "HEAD / HTTP/1.0\r\n\r\n",
    "GET /get/7/old name.mp3\r\nUser-Agent: Gnutella\r\n\r\n",
};
const QByteArray Good_Replies[] = {
    "HTTP 200 OK\r\nServer: Quorvane\r\nContent-type:application/binary\r\nContent-Length:4000\r\n\r\n",
    "HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\nContent-Range: bytes 100-199/3000\r\n"
    "X-Gnutella-Content-URN: urn:sha1:" +
        Sha1_B32 + "\r\n\r\n",
    "HTTP/1.0 503 Busy\nRetry-After: 60\n\n",
    "HTTP 404\r\n\r\n",
};

} // namespace

// ---- requests ----

TEST(Request, ReadsTheRequestLineInEveryForm)
{
    struct Case {
        QByteArray text;
        QByteArray method, target;
        Version version;
        Method kind;
    };
    const Case cases[] = {
        {"GET /get/1/a.mp3 HTTP/1.0\r\n\r\n", "GET", "/get/1/a.mp3", Version::Http_1_0, Method::Get},
        {"GET /get/1/a.mp3 HTTP/1.1\r\n\r\n", "GET", "/get/1/a.mp3", Version::Http_1_1, Method::Get},
        {"HEAD /x HTTP/1.9\r\n\r\n", "HEAD", "/x", Version::Http_1_1, Method::Head},
        {"GET /get/1/a song (live).mp3 HTTP/1.0\r\n\r\n", "GET", "/get/1/a song (live).mp3", Version::Http_1_0,
         Method::Get},
        {"GET /get/1/no version here\r\n\r\n", "GET", "/get/1/no version here", Version::None, Method::Get},
        {"GET  /spaced   HTTP/1.1 \r\n\r\n", "GET", "/spaced", Version::Http_1_1, Method::Get},
        {"get /lower http/1.1\r\n\r\n", "get", "/lower", Version::Http_1_1, Method::Other},
        {"POST /x HTTP/1.1\r\n\r\n", "POST", "/x", Version::Http_1_1, Method::Other},
        {"\r\n\r\nGET /after/blank/lines HTTP/1.1\r\n\r\n", "GET", "/after/blank/lines", Version::Http_1_1,
         Method::Get},
        {"GET /bare/lf HTTP/1.1\n\n", "GET", "/bare/lf", Version::Http_1_1, Method::Get},
        {"GET /caf\xC3\xA9 HTTP/1.0\r\n\r\n", "GET", "/caf\xC3\xA9", Version::Http_1_0, Method::Get},
    };
    for (const Case& c : cases) {
        Request r;
        const Parse_Result p = Request_Of(c.text, r);
        ASSERT_EQ(p.status, Parse_Result::Complete) << c.text.constData() << p.reason.constData();
        EXPECT_EQ(p.consumed, c.text.size()) << c.text.constData();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.version, c.version) << c.text.constData();
        EXPECT_EQ(r.Kind(), c.kind) << c.text.constData();
    }
}

TEST(Request, RefusesMalformedHeadsWithAReason)
{
    struct Case {
        QByteArray text;
        const char* reason; // a part of the reason given
    };
    const Case cases[] = {
        {"GET\r\n\r\n", "method and a target"},
        {" GET /x HTTP/1.1\r\n\r\n", "method and a target"},
        {"G(T /x HTTP/1.1\r\n\r\n", "not a token"},
        {"GET HTTP/1.1\r\n\r\n", "without a target"},
        {"GET /x HTTP/2.0\r\n\r\n", "version"},
        {"GET /x HTTP/1\r\n\r\n", "version"},
        {"GET /x HTTP/1.1\r\nNo colon here\r\n\r\n", "without a colon"},
        {"GET /x HTTP/1.1\r\nBad Name: v\r\n\r\n", "header name"},
        {"GET /x HTTP/1.1\r\nName : v\r\n\r\n", "header name"},
        {"GET /x HTTP/1.1\r\n: v\r\n\r\n", "header name"},
        {"GET /x HTTP/1.1\r\n folded first\r\n\r\n", "continuation"},
        {"GET /x HTTP/1.1\r\nA: b\rc\r\n\r\n", "bare CR"},
        {QByteArrayLiteral("GET /x\0y HTTP/1.1\r\n\r\n"), "control character"},
        {"GET /x HTTP/1.1\r\nA: \x01\r\n\r\n", "control character"},
    };
    for (const Case& c : cases) {
        Request r;
        r.method = "untouched";
        const Parse_Result p = Request_Of(c.text, r);
        ASSERT_EQ(p.status, Parse_Result::Malformed) << c.text.constData();
        EXPECT_TRUE(p.reason.contains(c.reason)) << c.text.constData() << " gave " << p.reason.constData();
        EXPECT_EQ(r.method, "untouched"); // a refused message leaves the output as it was
    }
}

TEST(Request, HeaderFieldsIgnoreCaseJoinRepeatsAndUnfoldContinuations)
{
    Request r;
    const QByteArray text = "GET /x HTTP/1.1\r\n"
                            "Host: a\r\n"
                            "X-Alt: 1.2.3.4:6346\r\n"
                            "range:bytes=0-9\r\n"
                            "x-alt:  5.6.7.8:6346 \r\n"
                            "X-Long: first\r\n"
                            "  second\r\n"
                            "\tthird\r\n"
                            "Empty:\r\n"
                            "Connection: Keep-Alive, Upgrade\r\n\r\n";
    ASSERT_EQ(Request_Of(text, r).status, Parse_Result::Complete);
    EXPECT_EQ(r.headers.Count(), 6);
    EXPECT_EQ(r.headers.Value("RANGE"), "bytes=0-9");
    EXPECT_EQ(r.headers.Value("X-ALT"), "1.2.3.4:6346, 5.6.7.8:6346");
    EXPECT_EQ(r.headers.Value("x-long"), "first second third");
    EXPECT_TRUE(r.headers.Has("empty"));
    EXPECT_EQ(r.headers.Value("Empty"), "");
    EXPECT_FALSE(r.headers.Has("Missing"));
    EXPECT_TRUE(r.headers.Has_Token("connection", "upgrade"));
    EXPECT_TRUE(r.headers.Has_Token("Connection", "keep-alive"));
    EXPECT_FALSE(r.headers.Has_Token("Connection", "close"));
    EXPECT_EQ(r.headers.Fields().front().first, "Host");
}

TEST(Request, LimitsOnLinesHeadersAndTheHeadAreExactlyAtTheirValues)
{
    const QByteArray start = "GET /x HTTP/1.1\r\n";
    const auto with_value = [&](qsizetype line_length) {
        return start + "A: " + QByteArray(line_length - 3, 'v') + "\r\n\r\n";
    };
    const auto with_headers = [&](int count) {
        QByteArray t = start;
        for (int k = 0; k < count; ++k)
            t += "H" + QByteArray::number(k) + ": v\r\n";
        return t + "\r\n";
    };
    // Lines of 8000 bytes and a last one that brings the head to size.
    const auto head_of = [&](qsizetype size) {
        QByteArray t = start;
        while (size - t.size() - 2 > 8005)
            t += "A: " + QByteArray(7995, 'a') + "\r\n";
        return t + "B: " + QByteArray(size - t.size() - 7, 'b') + "\r\n\r\n";
    };
    struct Case {
        const char* what;
        QByteArray text;
        Parse_Result::Status status;
    };
    const Case cases[] = {
        {"a line of 8192 bytes", with_value(Max_Line), Parse_Result::Complete},
        {"a line of 8193 bytes", with_value(Max_Line + 1), Parse_Result::Malformed},
        {"100 header lines", with_headers(100), Parse_Result::Complete},
        {"101 header lines", with_headers(101), Parse_Result::Malformed},
        {"a line of 8193 bytes not yet ended", start + "A: " + QByteArray(Max_Line, 'v'), Parse_Result::Malformed},
        {"a head of 32768 bytes", head_of(Max_Head), Parse_Result::Complete},
        {"a head of 32769 bytes", head_of(Max_Head + 1), Parse_Result::Malformed},
        {"32768 bytes without the blank line", head_of(Max_Head + 2).chopped(2), Parse_Result::Malformed},
    };
    for (const Case& c : cases) {
        Request r;
        const Parse_Result p = Request_Of(c.text, r);
        EXPECT_EQ(p.status, c.status) << c.what << " (" << c.text.size() << " bytes) " << p.reason.constData();
    }
    EXPECT_EQ(cases[5].text.size(), Max_Head);
    EXPECT_EQ(cases[6].text.size(), Max_Head + 1);
}

TEST(Request, EveryTruncationOfAGoodMessageNeedsMore)
{
    for (const QByteArray& text : Good_Requests) {
        for (qsizetype n = 0; n < text.size(); ++n) {
            Request r;
            EXPECT_EQ(Request_Of(text.first(n), r).status, Parse_Result::Need_More) << n << " of " << text.constData();
        }
    }
    for (const QByteArray& text : Good_Replies) {
        for (qsizetype n = 0; n < text.size(); ++n) {
            Reply r;
            EXPECT_EQ(Reply_Of(text.first(n), r).status, Parse_Result::Need_More) << n << " of " << text.constData();
        }
    }
}

TEST(Request, AParserFedByteByByteAgreesWithOneCallAndStopsAtTheHeadsEnd)
{
    // Two requests back to back on a kept-alive connection.
    const QByteArray both = Good_Requests[1] + Good_Requests[2];
    Request_Parser parser;
    Request r;
    qsizetype arrived = 0;
    Parse_Result p;
    do {
        ++arrived;
        p = parser.Parse(QByteArrayView(both).first(arrived), r);
    } while (p.status == Parse_Result::Need_More && arrived < both.size());
    ASSERT_EQ(p.status, Parse_Result::Complete);
    EXPECT_EQ(p.consumed, Good_Requests[1].size());
    EXPECT_EQ(arrived, Good_Requests[1].size());
    EXPECT_EQ(r.headers.Value("Host"), "127.0.0.1:6346");

    parser.Reset();
    ASSERT_EQ(parser.Parse(QByteArrayView(both).sliced(p.consumed), r).status, Parse_Result::Complete);
    EXPECT_EQ(r.target, "/uri-res/N2R?urn:sha1:" + Sha1_B32);
}

TEST(Request, KeepAliveFollowsTheVersionAndTheConnectionField)
{
    struct Case {
        QByteArray text;
        bool keeps;
    };
    const Case cases[] = {
        {"GET /x HTTP/1.1\r\n\r\n", true},
        {"GET /x HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET /x HTTP/1.1\r\nConnection: Upgrade, CLOSE\r\n\r\n", false},
        {"GET /x HTTP/1.0\r\n\r\n", false},
        {"GET /x HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
        {"GET /x HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", false},
        {"GET /x\r\nConnection: keep-alive\r\n\r\n", false},
        {"GET /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
        {"GET /x HTTP/1.1\r\nContent-Length: 5\r\n\r\n", false}, // a body we do not read
        {"GET /x HTTP/1.1\r\nContent-Length: x\r\n\r\n", false},
        {"GET /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        Request r;
        ASSERT_EQ(Request_Of(c.text, r).status, Parse_Result::Complete);
        EXPECT_EQ(Keeps_Alive(r), c.keeps) << c.text.constData();
    }
}

// ---- replies ----

TEST(Reply, ReadsStatusLinesOfEveryForm)
{
    struct Case {
        QByteArray line;
        Version version;
        int status;
        QByteArray reason;
    };
    const Case cases[] = {
        {"HTTP/1.1 206 Partial Content", Version::Http_1_1, 206, "Partial Content"},
        {"HTTP/1.0 200 OK", Version::Http_1_0, 200, "OK"},
        {"HTTP 200 OK", Version::None, 200, "OK"},
        {"HTTP 404", Version::None, 404, ""},
        {"HTTP/1.1 503", Version::Http_1_1, 503, ""},
        {"HTTP/1.1 503 ", Version::Http_1_1, 503, ""},
        {"HTTP/1.1  416  Range Not Satisfiable ", Version::Http_1_1, 416, "Range Not Satisfiable"},
        {"http/1.1 200 ok", Version::Http_1_1, 200, "ok"},
    };
    for (const Case& c : cases) {
        Reply r;
        const Parse_Result p = Reply_Of(c.line + "\r\nA: b\r\n\r\nbody", r);
        ASSERT_EQ(p.status, Parse_Result::Complete) << c.line.constData() << " " << p.reason.constData();
        EXPECT_EQ(p.consumed, c.line.size() + 10);
        EXPECT_EQ(r.version, c.version) << c.line.constData();
        EXPECT_EQ(r.status, c.status) << c.line.constData();
        EXPECT_EQ(r.reason, c.reason) << c.line.constData();
    }
    const QByteArray bad[] = {
        "GNUTELLA/0.6 200 OK", "HTTP/2 200 OK",   "HTTP/1.1",   "HTTP/1.1 20 OK",
        "HTTP/1.1 2000 OK",    "HTTP/1.1 abc OK", "HTTP200 OK", "HTTPS 200 OK",
        "HTTP/1.1 099 Low",    "HTTP/ 200 OK",    "HTTP",
    };
    for (const QByteArray& line : bad) {
        Reply r;
        EXPECT_EQ(Reply_Of(line + "\r\n\r\n", r).status, Parse_Result::Malformed) << line.constData();
    }
}

TEST(Reply, KeepAliveNeedsAKnownBodyEnd)
{
    struct Case {
        QByteArray text;
        bool to_head;
        bool keeps;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false, true},
        {"HTTP/1.1 200 OK\r\n\r\n", false, false},
        {"HTTP/1.1 200 OK\r\n\r\n", true, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", false, false},
        {"HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\nConnection: close\r\n\r\n", false, false},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", false, false},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\n", false, true},
        {"HTTP 200 OK\r\nContent-Length:5\r\n\r\n", false, false},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", false, true},
    };
    for (const Case& c : cases) {
        Reply r;
        ASSERT_EQ(Reply_Of(c.text, r).status, Parse_Result::Complete);
        EXPECT_EQ(Keeps_Alive(r, c.to_head), c.keeps) << c.text.constData();
    }
}

// ---- targets ----

TEST(Target, SplitsGetAndN2rTargetsAndDecodesPaths)
{
    struct Get_Case {
        QByteArray target;
        bool ok;
        quint32 index;
        QString name;
    };
    const Get_Case gets[] = {
        {"/get/1/lab alpha song.mp3", true, 1, QStringLiteral("lab alpha song.mp3")},
        {"/get/3/My%20Song%20%28live%29.mp3", true, 3, QStringLiteral("My Song (live).mp3")},
        {"/GET/4294967295/why?.mp3", true, 4294967295u, QStringLiteral("why?.mp3")},
        {"/get/12/100% pure.mp3", true, 12, QStringLiteral("100% pure.mp3")},
        {"/get/5/caf%C3%A9.mp3", true, 5, QString::fromUtf8("café.mp3")},
        {"/get/5/caf%E9.mp3", true, 5, QString::fromLatin1("caf\xE9.mp3")},
        {"http://10.0.0.1:6346/get/2/a.mp3", true, 2, QStringLiteral("a.mp3")},
        {"/get/4294967296/a.mp3", false, 0, {}},
        {"/get/00000000001/a.mp3", false, 0, {}},
        {"/get//a.mp3", false, 0, {}},
        {"/get/1x/a.mp3", false, 0, {}},
        {"/get/1/", false, 0, {}},
        {"/get/1", false, 0, {}},
        {"/got/1/a.mp3", false, 0, {}},
        {"/get/-1/a.mp3", false, 0, {}},
    };
    for (const Get_Case& c : gets) {
        const auto t = Parse_Get_Target(c.target);
        ASSERT_EQ(bool(t), c.ok) << c.target.constData();
        if (t) {
            EXPECT_EQ(t->index, c.index) << c.target.constData();
            EXPECT_EQ(t->name, c.name) << c.target.constData();
        }
    }

    const QByteArray n2r_good[] = {
        "/uri-res/N2R?urn:sha1:" + Sha1_B32,
        "/uri-res/n2r?URN:SHA1:" + Sha1_B32.toLower(),
        "/uri-res/N2R?urn%3Asha1%3A" + Sha1_B32,
        "/uri-res/N2R?urn:bitprint:" + Sha1_B32 + "." + QByteArray(39, 'A'),
    };
    for (const QByteArray& target : n2r_good) {
        const auto sha1 = Parse_N2R_Target(target);
        ASSERT_TRUE(sha1) << target.constData();
        EXPECT_EQ(Sha1_Urn(*sha1), "urn:sha1:" + Sha1_B32);
    }
    const QByteArray n2r_bad[] = {
        "/uri-res/N2R?urn:sha1:" + Sha1_B32.left(31),
        "/uri-res/N2R?urn:md5:" + Sha1_B32,
        "/uri-res/N2X?urn:sha1:" + Sha1_B32,
        "/uri-res/N2R" + Sha1_B32,
        "/uri-res/N2R?",
        "/get/1/urn:sha1:" + Sha1_B32,
    };
    for (const QByteArray& target : n2r_bad)
        EXPECT_FALSE(Parse_N2R_Target(target)) << target.constData();

    EXPECT_EQ(Target_Path("/a%20b/c%2Fd?x=1"), QStringLiteral("/a b/c/d"));
    EXPECT_EQ(Target_Path("/bad%zz%4"), QStringLiteral("/bad%zz%4"));
    EXPECT_EQ(Target_Path("http://host:1/p%41th"), QStringLiteral("/pAth"));
    EXPECT_EQ(Target_Path("http://host"), QStringLiteral("/"));
    EXPECT_EQ(Percent_Decode("%00%ff%FF"), QByteArray("\0\xFF\xFF", 3));
}

// ---- ranges ----

TEST(Range, ReadsEveryFormAgainstTheFileSize)
{
    using K = Range_Request::Kind;
    struct Case {
        const char* value;
        qint64 size;
        K kind;
        qint64 first, last;
    };
    const Case cases[] = {
        {"bytes=0-", 1000, K::Part, 0, 999},
        {"bytes=0-0", 1000, K::Part, 0, 0},            // the first byte
        {"bytes=400-599", 1000, K::Part, 400, 599},    // a middle
        {"bytes=999-", 1000, K::Part, 999, 999},       // the last byte
        {"bytes=500-5000", 1000, K::Part, 500, 999},   // cut to the end
        {"bytes=-100", 1000, K::Part, 900, 999},       // the last 100
        {"bytes=-5000", 1000, K::Part, 0, 999},        // a suffix longer than the file
        {"Bytes = 10-19", 1000, K::Part, 10, 19},      // the unit in any case, blanks around "="
        {"bytes=10-19, 30-39", 1000, K::Part, 10, 19}, // the first of several
        {"bytes=2000-3000, 5-9", 1000, K::Part, 5, 9}, // the first the file satisfies
        {"bytes=, 7-8", 1000, K::Part, 7, 8},          // empty list items
        {"bytes=0-99999999999999999999999", 1000, K::Part, 0, 999},
        {"bytes=1000-", 1000, K::Unsatisfiable, 0, 0}, // starts at the end
        {"bytes=5000-6000", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, K::Unsatisfiable, 0, 0}, // an empty file
        {"bytes=-10", 0, K::Unsatisfiable, 0, 0},
        {"bytes=99999999999999999999999-", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=20-10", 1000, K::Whole, 0, 0},        // malformed: ignored
        {"bytes=10-19, 20-10", 1000, K::Whole, 0, 0}, // one bad item spoils the set
        {"bytes=abc", 1000, K::Whole, 0, 0},
        {"bytes=1-2-3", 1000, K::Whole, 0, 0},
        {"bytes=-", 1000, K::Whole, 0, 0},
        {"bytes= 1 - 2", 1000, K::Whole, 0, 0},
        {"bytes=", 1000, K::Whole, 0, 0},
        {"bytes=+5-", 1000, K::Whole, 0, 0},
        {"bytes 0-10", 1000, K::Whole, 0, 0},
        {"items=0-10", 1000, K::Whole, 0, 0}, // another unit
        {"", 1000, K::Whole, 0, 0},
    };
    for (const Case& c : cases) {
        const Range_Request r = Parse_Range(Exact_Buffer(c.value).View(), c.size);
        EXPECT_EQ(r.kind, c.kind) << c.value << " of " << c.size;
        if (c.kind == K::Part && r.kind == K::Part) {
            EXPECT_EQ(r.range.first, c.first) << c.value;
            EXPECT_EQ(r.range.last, c.last) << c.value;
        }
    }
}

// ---- reply fields ----

TEST(Reply_Fields, ContentLengthAndContentRange)
{
    struct Length_Case {
        QByteArray head;
        Number_Field::State state;
        qint64 value;
    };
    const Length_Case lengths[] = {
        {"Content-Length: 4000", Number_Field::Valid, 4000},
        {"Content-Length:4000", Number_Field::Valid, 4000},
        {"content-length: 0", Number_Field::Valid, 0},
        {"Content-Length: 7\r\nContent-Length: 7", Number_Field::Valid, 7},
        {"Content-Length: 7, 7", Number_Field::Valid, 7},
        {"Content-Length: 7\r\nContent-Length: 8", Number_Field::Invalid, 0},
        {"Content-Length: -1", Number_Field::Invalid, 0},
        {"Content-Length: 1e3", Number_Field::Invalid, 0},
        {"Content-Length:", Number_Field::Invalid, 0},
        {"Content-Length: 99999999999999999999", Number_Field::Invalid, 0},
        {"X-Other: 1", Number_Field::Absent, 0},
    };
    for (const Length_Case& c : lengths) {
        Reply r;
        ASSERT_EQ(Reply_Of("HTTP/1.1 200 OK\r\n" + c.head + "\r\n\r\n", r).status, Parse_Result::Complete);
        const Number_Field n = Content_Length(r.headers);
        EXPECT_EQ(n.state, c.state) << c.head.constData();
        EXPECT_EQ(n.value, c.value) << c.head.constData();
    }

    struct Range_Case {
        const char* value;
        bool ok;
        bool unsatisfied;
        qint64 first, last, total;
    };
    const Range_Case ranges[] = {
        {"bytes 100-199/3000", true, false, 100, 199, 3000},
        {"bytes=400-999/1000", true, false, 400, 999, 1000}, // the oldest servents' form
        {"BYTES  0-0/1", true, false, 0, 0, 1},
        {"bytes 0-9/*", true, false, 0, 9, -1},
        {"bytes */1000", true, true, 0, -1, 1000},
        {"bytes */*", false, false, 0, 0, 0},
        {"bytes 10-9/100", false, false, 0, 0, 0},
        {"bytes 0-100/100", false, false, 0, 0, 0},
        {"bytes 0-9", false, false, 0, 0, 0},
        {"bytes -9/100", false, false, 0, 0, 0},
        {"bytes0-9/100", false, false, 0, 0, 0},
        {"items 0-9/100", false, false, 0, 0, 0},
        {"bytes", false, false, 0, 0, 0},
        {"bytes 0-9/99999999999999999999", false, false, 0, 0, 0},
    };
    for (const Range_Case& c : ranges) {
        const auto r = Parse_Content_Range(Exact_Buffer(c.value).View());
        ASSERT_EQ(bool(r), c.ok) << c.value;
        if (!r)
            continue;
        EXPECT_EQ(r->unsatisfied, c.unsatisfied) << c.value;
        EXPECT_EQ(r->range.first, c.first) << c.value;
        EXPECT_EQ(r->range.last, c.last) << c.value;
        EXPECT_EQ(r->total, c.total) << c.value;
    }
}

TEST(Reply_Fields, RetryAfterAndHttpDatesInTheirThreeForms)
{
    const qint64 nov_6_1994 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
    const qint64 now = 1765800000;       // December 2025
    EXPECT_EQ(Parse_Http_Date("Sun, 06 Nov 1994 08:49:37 GMT", now), nov_6_1994);
    EXPECT_EQ(Parse_Http_Date("Sunday, 06-Nov-94 08:49:37 GMT", now), nov_6_1994);
    EXPECT_EQ(Parse_Http_Date("Sun Nov  6 08:49:37 1994", now), nov_6_1994);
    EXPECT_EQ(Http_Date(nov_6_1994), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(Parse_Http_Date(Http_Date(now), now), now);
    // A two-digit year is never more than 50 years ahead.
    EXPECT_EQ(Http_Date(*Parse_Http_Date("Tuesday, 15-Dec-26 00:00:00 GMT", now)), "Tue, 15 Dec 2026 00:00:00 GMT");
    EXPECT_EQ(Http_Date(*Parse_Http_Date("Monday, 15-Dec-80 00:00:00 GMT", now)), "Mon, 15 Dec 1980 00:00:00 GMT");
    const char* bad_dates[] = {
        "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Feb 1994 08:49:37 GMT",    "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 6 Nov 1994 08:49:37 GMT",  "Xyz, 06 Nov 1994 08:49:37 GMT",    "Sun, 06 Foo 1994 08:49:37 GMT",
        "Sun Nov  6 08:49 1994",         "Sunday, 06-Nov-1994 08:49:37 GMT", "",
        "Sun, 06 Nov 1994 08:49:37",     "Sun Nov 106 08:49:37 1994",        "Sun, 06 Nov 94 08:49:37 GMT",
    };
    for (const char* d : bad_dates)
        EXPECT_FALSE(Parse_Http_Date(Exact_Buffer(d).View(), now)) << d;

    EXPECT_EQ(Parse_Retry_After("120", now), 120);
    EXPECT_EQ(Parse_Retry_After(" 0 ", now), 0);
    EXPECT_EQ(Parse_Retry_After(Http_Date(now + 90), now), 90);
    EXPECT_EQ(Parse_Retry_After(Http_Date(now - 90), now), 0);
    EXPECT_FALSE(Parse_Retry_After("12s", now));
    EXPECT_FALSE(Parse_Retry_After("-5", now));
    EXPECT_FALSE(Parse_Retry_After("soon", now));
}

TEST(Reply_Fields, ContentUrnTakesTheFirstSha1OfTheList)
{
    Reply r;
    ASSERT_EQ(Reply_Of(Good_Replies[1], r).status, Parse_Result::Complete);
    ASSERT_TRUE(Content_Urn(r.headers));
    EXPECT_EQ(Sha1_Urn(*Content_Urn(r.headers)), "urn:sha1:" + Sha1_B32);

    ASSERT_EQ(Reply_Of("HTTP/1.1 200 OK\r\nX-Content-URN: urn:md5:xyz, urn:sha1:" + Sha1_B32.toLower() + "\r\n\r\n", r)
                  .status,
              Parse_Result::Complete);
    EXPECT_TRUE(Content_Urn(r.headers));
    ASSERT_EQ(Reply_Of("HTTP/1.1 200 OK\r\nX-Gnutella-Content-URN: urn:sha1:TOOSHORT\r\n\r\n", r).status,
              Parse_Result::Complete);
    EXPECT_FALSE(Content_Urn(r.headers));
}

// ---- our replies ----

// A reply we build reads back through our own reply parser as what it says.
TEST(Our_Replies, FileRepliesFollowThePlanAndReadBack)
{
    struct Case {
        QByteArray request;
        qint64 size;
        int status;
        qint64 length; // Content-Length
        QByteArray content_range;
        bool body;
        bool keeps;
    };
    const Case cases[] = {
        {"GET /x HTTP/1.1\r\n\r\n", 1000, 200, 1000, "", true, true},
        {"GET /x HTTP/1.1\r\nRange: bytes=100-\r\nConnection: close\r\n\r\n", 1000, 206, 900, "bytes 100-999/1000",
         true, false},
        {"GET /x HTTP/1.1\r\nRange: bytes=-10\r\n\r\n", 1000, 206, 10, "bytes 990-999/1000", true, true},
        {"GET /x HTTP/1.1\r\nRange: bytes=1000-\r\n\r\n", 1000, 416, 0, "bytes */1000", true, true},
        {"GET /x HTTP/1.1\r\nRange: bytes=9-1\r\n\r\n", 1000, 200, 1000, "", true, true},
        {"HEAD /x HTTP/1.1\r\nRange: bytes=100-\r\n\r\n", 1000, 200, 1000, "", false, true},
        {"GET /x HTTP/1.0\r\nHost: h\r\nRange: bytes=0-499\r\n\r\n", 1000, 206, 500, "bytes 0-499/1000", true, false},
        {"GET /x HTTP/1.0\r\nHost: h\r\nConnection: keep-alive\r\n\r\n", 0, 200, 0, "", true, true},
    };
    const Sha1_Digest sha1 = *Parse_Urn("urn:sha1:" + Sha1_B32);
    for (const Case& c : cases) {
        Request q;
        ASSERT_EQ(Request_Of(c.request, q).status, Parse_Result::Complete);
        const File_Reply_Plan plan = Plan_File_Reply(q, c.size);
        EXPECT_EQ(plan.status, c.status) << c.request.constData();
        EXPECT_EQ(plan.body, c.body) << c.request.constData();
        EXPECT_EQ(plan.keep_alive, c.keeps) << c.request.constData();
        Reply_Options o = Options_For(q);
        o.urn = sha1;
        const QByteArray head = Build_File_Reply(plan, c.size, o);
        Reply r;
        const Parse_Result p = Reply_Of(head, r);
        ASSERT_EQ(p.status, Parse_Result::Complete) << head.constData();
        EXPECT_EQ(p.consumed, head.size());
        EXPECT_EQ(r.version, Version::Http_1_1);
        EXPECT_EQ(r.status, c.status) << head.constData();
        EXPECT_EQ(Content_Length(r.headers).value, c.length) << head.constData();
        EXPECT_EQ(r.headers.Value("Content-Range"), c.content_range) << head.constData();
        EXPECT_EQ(Keeps_Alive(r, !c.body), c.keeps) << head.constData();
        EXPECT_EQ(Content_Urn(r.headers), sha1);
        if (plan.status == 206) {
            const auto cr = Parse_Content_Range(r.headers.Value("Content-Range"));
            ASSERT_TRUE(cr);
            EXPECT_EQ(cr->range, plan.range);
            EXPECT_EQ(cr->range.Length(), c.length);
        }
    }
}

TEST(Our_Replies, TheOldestServentsGetTheirOwnForm)
{
    const QByteArray length_reply =
        "HTTP 200 OK\r\nServer: Quorvane\r\nContent-type:application/binary\r\nContent-Length:1000\r\n\r\n";
    const QByteArray range_reply = "HTTP 200 OK\r\nServer: Quorvane\r\nContent-type:application/binary\r\n"
                                   "Content-Range: bytes=400-999/1000\r\n\r\n";
    struct Case {
        QByteArray request;
        QByteArray reply; // empty: not the oldest form
    };
    const Case cases[] = {
        {"GET /get/1/a.mp3 HTTP/1.0\r\nUser-Agent: Quorvane\r\nRange: bytes=400-\r\n\r\n", range_reply},
        {"GET /get/1/a.mp3 HTTP/1.0\r\nUser-Agent: Gnutella\r\nRange: bytes=0-\r\n\r\n", length_reply},
        {"GET /get/1/a.mp3\r\nRange: bytes=400-\r\n\r\n", range_reply},
        {"GET /get/1/a.mp3\r\n\r\n", length_reply},
        {"GET /get/1/a.mp3 HTTP/1.0\r\nHost: h\r\nRange: bytes=400-\r\n\r\n", ""},
        {"GET /get/1/a.mp3 HTTP/1.1\r\nRange: bytes=400-\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        Request q;
        ASSERT_EQ(Request_Of(c.request, q).status, Parse_Result::Complete);
        const Reply_Options o = Options_For(q);
        const QByteArray reply = Build_File_Reply(Plan_File_Reply(q, 1000), 1000, o);
        if (c.reply.isEmpty())
            EXPECT_TRUE(reply.startsWith("HTTP/1.1 206 Partial Content\r\n")) << c.request.constData();
        else
            EXPECT_EQ(reply, c.reply) << c.request.constData();
    }
    // Which still reads back: status, length and range.
    Reply r;
    ASSERT_EQ(Reply_Of("HTTP 200 OK\r\nContent-Range: bytes=400-999/1000\r\n\r\n", r).status, Parse_Result::Complete);
    EXPECT_EQ(Parse_Content_Range(r.headers.Value("Content-Range"))->range, (Byte_Range{400, 999}));
}

TEST(Our_Replies, TextAndBusyRepliesCarryTheirLengthAndRetryTime)
{
    Reply_Options o;
    o.date = 784111777;
    const QByteArray not_found = Build_Text_Reply(404, "File Not Found", true, o);
    Reply r;
    Parse_Result p = Reply_Of(not_found, r);
    ASSERT_EQ(p.status, Parse_Result::Complete);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.reason, "Not Found");
    EXPECT_EQ(r.headers.Value("Date"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(not_found.sliced(p.consumed), "File Not Found\r\n");
    EXPECT_EQ(Content_Length(r.headers).value, not_found.size() - p.consumed);
    EXPECT_FALSE(Keeps_Alive(r));
    // HEAD: the same head, no body.
    EXPECT_EQ(Build_Text_Reply(404, "File Not Found", false, o), not_found.first(p.consumed));

    o.keep_alive = true;
    const QByteArray busy = Build_Busy_Reply(60, true, o);
    p = Reply_Of(busy, r);
    ASSERT_EQ(p.status, Parse_Result::Complete);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(Parse_Retry_After(r.headers.Value("Retry-After"), 0), 60);
    EXPECT_EQ(Content_Length(r.headers).value, busy.size() - p.consumed);
    EXPECT_TRUE(Keeps_Alive(r));
}
