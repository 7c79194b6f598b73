// The classification of a new incoming connection by the first word of its
// first line: words later on (in a file name, in a header) never count.
#include "peer_support.h"

#include "connections/classify.h"
#include "core/text_numbers.h"

using namespace qv;
using namespace qv::test;

namespace {

const QByteArray Our_Connect = "GNUTELLA CONNECT/0.4\n\n";
const QString Their_ID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

} // namespace

TEST(Classify, ByTheFirstWordOnly)
{
    struct Case {
        QByteArray head;
        Incoming_Kind kind;
    };
    const Case cases[] = {
        {Our_Connect, Incoming_Kind::Peer},
        {Our_Connect + "GET / HTTP/1.0\r\n", Incoming_Kind::Peer},
        {"GNUTELLA CONNECT/0.", Incoming_Kind::Undecided},
        {"GNUT", Incoming_Kind::Undecided},
        {"GE", Incoming_Kind::Undecided},
        {"HEA", Incoming_Kind::Undecided},
        {"GET ", Incoming_Kind::Upload_Request},                   // its first word alone decides
        {"GET / HTTP/1.0\r\n\r\n", Incoming_Kind::Upload_Request}, // shorter than a connect line
        {"GET /get/1/a.mp3 HTTP/1.0\r\n\r\n", Incoming_Kind::Upload_Request},
        {"gEt /get/1/a.mp3 HTTP/1.0\r\n\r\n", Incoming_Kind::Upload_Request},
        {"GET /get/1/Givings.mp3 HTTP/1.0\r\n\r\n", Incoming_Kind::Upload_Request},
        {"GIV 0:" + Their_ID.toLatin1() + "/together.mp3\n\n", Incoming_Kind::Push_Answer},
        {"GIV 3:" + Their_ID.toLatin1() + "/Budget.xls\n\n", Incoming_Kind::Push_Answer},
        {"giv 2:" + Their_ID.toLatin1() + "/forget me.txt\n\n", Incoming_Kind::Push_Answer},
        {"GIV 9:" + Their_ID.toLatin1() + "/GET HTTP.txt\n\n", Incoming_Kind::Push_Answer},
        {"GNUTELLA CONNECT/0.6\r\nX-Token: aforgetz\r\n\r\n", Incoming_Kind::Hello06},
        {"GNUTELLA CONNECT/0.6\r\nUser-Agent: GIV-it/1\r\n\r\n", Incoming_Kind::Hello06},
        {"xx GET /x HTTP/1.0\r\n\r\nxxxxx", Incoming_Kind::Unknown},
        {"GETTING /x HTTP/1.0\r\n\r\nxxxxx", Incoming_Kind::Unknown},
        {"HEAD /uri-res/N2R?urn:sha1:X HTTP/1.1\r\n\r\n", Incoming_Kind::Upload_Request},
        {"HEADING /x HTTP/1.1\r\n\r\nxxxxxxxx", Incoming_Kind::Unknown},
        {" GIV 0:" + Their_ID.toLatin1() + "/a\n\n", Incoming_Kind::Unknown},
        {QByteArray(40, '\0'), Incoming_Kind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.toStdString());
        EXPECT_EQ(Classify_Incoming(c.head, Our_Connect), c.kind);
    }
}

// A push answer whose file name holds "get" reaches the download waiting for
// it, and the servent sends its request; a 0.6 handshake holding "get" in a
// header is no upload request.
TEST(Classify, GivWithGetInTheNameReachesItsDownload)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    QTemporaryDir folder;
    S.C.Save_Path = folder.path();
    S.downloads().Set_txt_MaxDL(QStringLiteral("5"));
    for (const QString& name :
         {QStringLiteral("together.mp3"), QStringLiteral("Budget.xls"), QStringLiteral("forget me.txt")}) {
        SCOPED_TRACE(name.toStdString());
        S.downloads().Queue_Download(name, 100, QStringLiteral("127.0.0.1:0:7:") + Their_ID + QStringLiteral(":0"));
        ASSERT_EQ(S.downloads().lv_Download.Sub(name, 2), "Requesting Push");
        auto peer = Dial(t.port);
        peer->write(To_Wire(QStringLiteral("GIV 7:") + Their_ID + u'/' + name + QStringLiteral("\n\n")));
        QByteArray request;
        EXPECT_TRUE(Wait_Until([&] {
            request += peer->readAll();
            return request.contains("\r\n\r\n");
        }));
        EXPECT_TRUE(request.startsWith("GET /get/7/" + To_Wire(name) + " HTTP/1.0\r\n")) << request.toStdString();
    }

    auto handshake = Dial(t.port);
    // A 0.6 hello whose header holds "get" gets a leaf's refusal, not an HTTP reply.
    Send(*handshake, "GNUTELLA CONNECT/0.6\r\nX-Token: forget\r\nUser-Agent: x\r\n\r\n", 200);
    EXPECT_TRUE(handshake->readAll().startsWith("GNUTELLA/0.6 503 "));
    EXPECT_NE(S.connections().Rec(S.connections().Max_Sock).Connection_Type, Type_Upload);
    EXPECT_EQ(S.uploads().Uploads_Running, 0);
}
