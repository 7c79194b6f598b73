/*
 * Feeds Gnutella 0.6 handshake text to the reader, the line parsers, the builder and the host list
 * parser, and checks the values they return. Everything runs on byte arrays in memory, so no
 * socket or event loop is needed. Read_Handshake comes first: its outcome says whether the block
 * is complete, and only then do the tests rely on the start line and headers, passing the start
 * line on to Parse_Status_Line or Connect_Version. The captured blocks show what real peers send,
 * while the handwritten ones pin down the edge cases.
 */
#include "captured06.h"
#include "connections/handshake06.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Gives failure messages a readable outcome. The switch has no default, so a compiler that checks
// enum switches can point out an enumerator added later; a value outside the three falls through
// to "?".
const char* Outcome_Name(Handshake_Outcome o)
{
    switch (o) {
    case Handshake_Outcome::Need_More: return "Need_More";
    case Handshake_Outcome::Complete: return "Complete";
    case Handshake_Outcome::Malformed: return "Malformed";
    }
    return "?";
}

} // namespace

TEST(Handshake06, ReadsTheUltrapeersRealAnswer)
{
    const QByteArray bytes = captured::Ultrapeer_Ok + "\x78\x9c"; // the compressed stream starts at once
    const Handshake_Reading r = Read_Handshake(bytes);
    ASSERT_EQ(r.Outcome, Handshake_Outcome::Complete) << r.Reason.toStdString();
    // Consumed stops right after the blank line, so the two extra bytes stay with the caller, who
    // must hand them to the decompressor.
    EXPECT_EQ(r.Consumed, captured::Ultrapeer_Ok.size());
    EXPECT_EQ(r.Block.Start_Line, "GNUTELLA/0.6 200 OK");
    EXPECT_EQ(r.Block.Headers.size(), 21);
    // Lookups ignore letter case, whichever way the peer or the caller spells the name.
    EXPECT_EQ(r.Block.Value("x-ultrapeer"), "True");
    EXPECT_EQ(r.Block.Value("CONTENT-ENCODING"), "deflate");
    EXPECT_EQ(r.Block.Value("X-Features"), "tls/1.0, sflag/0.1, HSEP/0.2");
    EXPECT_TRUE(r.Block.Has("Remote-IP"));
    EXPECT_FALSE(r.Block.Has("X-Try-Ultrapeers"));
    const auto status = Parse_Status_Line(r.Block.Start_Line);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Code, 200);
    EXPECT_EQ(status->Text, "OK");
}

TEST(Handshake06, ReadsTheUltrapeersRealHelloAndRefusal)
{
    const Handshake_Reading hello = Read_Handshake(captured::Ultrapeer_Connect);
    ASSERT_EQ(hello.Outcome, Handshake_Outcome::Complete);
    EXPECT_EQ(Connect_Version(hello.Block.Start_Line), QByteArray("0.6"));
    EXPECT_EQ(hello.Block.Value("X-Token"), "ayHQo792rV81AAW/Yq8soS2wHqKtkERWR70C; JSW6k0W5");

    const Handshake_Reading refused = Read_Handshake(captured::Refused_Uncompressed);
    ASSERT_EQ(refused.Outcome, Handshake_Outcome::Complete);
    const auto status = Parse_Status_Line(refused.Block.Start_Line);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Code, 403);
    EXPECT_EQ(status->Text, "Compressed connection preferred");
}

// Every proper prefix of a block must ask for more, never complete or refuse.
TEST(Handshake06, EveryTruncationNeedsMore)
{
    for (const QByteArray& whole : {captured::Ultrapeer_Ok, captured::Ultrapeer_Connect}) {
        // n starts at 0, so an empty buffer counts as unfinished too, and it stops one byte short
        // of the whole block. Even a block that lacks just its last line feed must not complete.
        for (qsizetype n = 0; n < whole.size(); ++n) {
            // A copy of exactly n bytes, so a read past the end is caught by the sanitizers.
            const QByteArray part = whole.left(n);
            const Handshake_Reading r = Read_Handshake(part);
            ASSERT_EQ(r.Outcome, Handshake_Outcome::Need_More) << n << " bytes: " << Outcome_Name(r.Outcome);
        }
    }
}

TEST(Handshake06, HeaderRules)
{
    // The start line ends in a bare LF, which is accepted like CR LF. Lines that begin with a
    // blank or a tab continue the value above, joined by one blank and trimmed, giving "Folded
    // across lines". The second x-try is appended to the first after a comma, so five header lines
    // leave four entries.
    const QByteArray bytes = "GNUTELLA CONNECT/0.6\n"
                             "X-Try: 1.2.3.4:6346\r\n"
                             "user-agent:   Folded\r\n"
                             " across\r\n"
                             "\tlines  \r\n"
                             "x-try:5.6.7.8:6347\r\n"
                             "Empty:\r\n"
                             "Pong-Caching : 0.1\r\n" // a blank before the colon
                             "\r\n"
                             "left over";
    const Handshake_Reading r = Read_Handshake(bytes);
    ASSERT_EQ(r.Outcome, Handshake_Outcome::Complete) << r.Reason.toStdString();
    EXPECT_EQ(r.Consumed, bytes.size() - qsizetype(strlen("left over")));
    ASSERT_EQ(r.Block.Headers.size(), 4);
    EXPECT_EQ(r.Block.Headers[0].Name, "X-Try"); // the first spelling stays
    EXPECT_EQ(r.Block.Value("X-TRY"), "1.2.3.4:6346, 5.6.7.8:6347");
    EXPECT_EQ(r.Block.Value("User-Agent"), "Folded across lines");
    EXPECT_TRUE(r.Block.Has("empty"));
    EXPECT_EQ(r.Block.Value("empty"), "");
    EXPECT_EQ(r.Block.Value("Pong-Caching"), "0.1");
}

TEST(Handshake06, MalformedBlocksAreRefusedWithAReason)
{
    // The value alone is as long as a line may be, so the name pushes the line over the limit. No
    // line end follows: the reader must refuse here rather than ask for more, or a peer could make
    // the buffer grow without bound.
    const QByteArray long_line = "GNUTELLA CONNECT/0.6\r\nX-Long: " + QByteArray(Handshake_Max_Line, 'a');
    QByteArray many = "GNUTELLA CONNECT/0.6\r\n";
    // The loop includes the limit itself, so it writes one header more than allowed, each with its
    // own name so that none are joined.
    for (int k = 0; k <= Handshake_Max_Headers; ++k)
        many += "H" + QByteArray::number(k) + ": v\r\n";
    QByteArray huge = "GNUTELLA CONNECT/0.6\r\n";
    while (huge.size() < Handshake_Max_Block)
        huge += "X-Same: " + QByteArray(200, 'b') + "\r\n"; // repeats join, so only the size stops it
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The NUL case passes its length because a plain literal would end at the NUL: 22 bytes of
    // start line, 8 of header and 2 of blank line make 32.
    const Case cases[] = {
        {"empty start line", "\r\nX: y\r\n\r\n"},
        {"line without colon", "GNUTELLA CONNECT/0.6\r\nNo colon here\r\n\r\n"},
        {"name with a blank", "GNUTELLA CONNECT/0.6\r\nBad Name: v\r\n\r\n"},
        {"empty name", "GNUTELLA CONNECT/0.6\r\n: v\r\n\r\n"},
        {"continuation first", "GNUTELLA CONNECT/0.6\r\n folded: v\r\n\r\n"},
        {"NUL in a line", QByteArray("GNUTELLA CONNECT/0.6\r\nX: a\0b\r\n\r\n", 32)},
        {"bare CR inside", "GNUTELLA CONNECT/0.6\r\nX: a\rb\r\n\r\n"},
        {"long line, unfinished", long_line},
        {"too many headers", many + "\r\n"},
        {"block too big, unfinished", huge},
    };
    for (const Case& c : cases) {
        const Handshake_Reading r = Read_Handshake(c.bytes);
        EXPECT_EQ(r.Outcome, Handshake_Outcome::Malformed) << c.name << ": " << Outcome_Name(r.Outcome);
        EXPECT_FALSE(r.Reason.isEmpty()) << c.name;
    }
}

TEST(Handshake06, StatusAndConnectLines)
{
    struct Case {
        const char* line;
        int code; // 0: not a status line
        const char* text;
    };
    // The code must be exactly three digits, so 2000 and 20x fail. The text may be missing, which
    // gives an empty string and not a failure.
    const Case cases[] = {
        {"GNUTELLA/0.6 200 OK", 200, "OK"}, {"GNUTELLA/0.6 503 Too many connections", 503, "Too many connections"},
        {"GNUTELLA/0.6 200", 200, ""},      {"GNUTELLA/0.6 2000 OK", 0, ""},
        {"GNUTELLA/0.6 20x OK", 0, ""},     {"GNUTELLA OK", 0, ""},
        {"HTTP/1.1 200 OK", 0, ""},         {"", 0, ""},
        {"GNUTELLA/0.6  200 OK", 200, "OK"}, // two blanks before the code
    };
    for (const Case& c : cases) {
        const auto s = Parse_Status_Line(c.line);
        EXPECT_EQ(s ? s->Code : 0, c.code) << c.line;
        if (s) {
            EXPECT_EQ(s->Text, c.text) << c.line;
        }
    }
    EXPECT_EQ(Connect_Version("GNUTELLA CONNECT/0.4"), QByteArray("0.4"));
    EXPECT_FALSE(Connect_Version("GNUTELLA CONNECT/"));
    EXPECT_FALSE(Connect_Version("GNUTELLA CONNECT/0.6 extra"));
    EXPECT_FALSE(Connect_Version("GET / HTTP/1.0"));
}

TEST(Handshake06, OurBlocksReadBackAndCannotBeSplitByAValue)
{
    // Each CR and LF inside a value must become a blank, so the four in the last header turn into
    // four blanks. Had they been kept, the block would end after "a" and Consumed would fall short
    // of the full size.
    const QByteArray ours = Build_Handshake(
        "GNUTELLA CONNECT/0.6",
        {{"User-Agent", "Quorvane/0.70"}, {"X-Ultrapeer", "False"}, {"Evil", "a\r\n\r\nGNUTELLA/0.6 200 OK"}});
    EXPECT_TRUE(ours.startsWith("GNUTELLA CONNECT/0.6\r\nUser-Agent: Quorvane/0.70\r\nX-Ultrapeer: False\r\n"));
    EXPECT_TRUE(ours.endsWith("\r\n\r\n"));
    const Handshake_Reading r = Read_Handshake(ours);
    ASSERT_EQ(r.Outcome, Handshake_Outcome::Complete);
    EXPECT_EQ(r.Consumed, ours.size());
    EXPECT_EQ(r.Block.Headers.size(), 3);
    EXPECT_EQ(r.Block.Value("evil"), "a    GNUTELLA/0.6 200 OK");
}

TEST(Handshake06, TryHostLists)
{
    struct Case {
        const char* value;
        QStringList hosts;
        int refused;
    };
    const Case cases[] = {
        {"1.2.3.4:6346,5.6.7.8:6347", {"1.2.3.4:6346", "5.6.7.8:6347"}, 0},
        {" 10.0.0.1:6346 2003-03-25T23:59Z , 10.0.0.2:1 ", {"10.0.0.1:6346", "10.0.0.2:1"}, 0},
        {"1.2.3.4:6346,,", {"1.2.3.4:6346"}, 0},
        {"host.example:6346,1.2.3:6346,1.2.3.4.5:1,256.1.1.1:1", {}, 4},
        {"1.2.3.4:0,1.2.3.4:65536,1.2.3.4:-1,1.2.3.4,0.0.0.0:6346", {}, 5},
        {"1.2.3.4:6346x,01.2.3.4:6346", {"1.2.3.4:6346"}, 1},
        {"", {}, 0},
    };
    for (const Case& c : cases) {
        const Try_Host_List list = Parse_Host_List(c.value);
        QStringList got;
        for (const Ipv4_Host& h : list.Hosts)
            got << h.Text();
        EXPECT_EQ(got, c.hosts) << c.value;
        EXPECT_EQ(list.Refused, c.refused) << c.value;
    }
}
