#pragma once
// A raw 0.6 ultrapeer for the leaf tests: the far end of a servent's
// connection (dialled by it, or dialling it), that reads its handshake blocks
// and, once a link is agreed, cuts its compressed stream into messages.
#include "captured06.h"
#include "peer_support.h"

#include "connections/deflate_stream.h"
#include "connections/handshake06.h"
#include "protocol/descriptor.h"

#include <optional>

namespace qv::test {

struct Message06 {
    uint8_t function = 0;
    QByteArray guid;
    uint8_t ttl = 0, hops = 0;
    QByteArray payload;
};

// The far end of an outgoing connection of the servent: reads its hello and
// then, once a link is agreed, its compressed messages.
struct Raw_Ultrapeer {
    QTcpServer server;
    std::unique_ptr<QTcpSocket> far;
    QString key;
    QByteArray raw; // as read, not yet taken
    Inflater in;
    Deflater out;
    QByteArray plain; // inflated, not yet cut into messages
    bool compressed = false;

    void Dialled_By(Servent& s)
    {
        Listen_Dialable(server);
        key = QStringLiteral("127.0.0.1:") + QString::number(server.serverPort());
        s.connections().Add_Connections_Text(key);
        ASSERT_TRUE(Wait_Until([&] { return server.hasPendingConnections(); }));
        far.reset(server.nextPendingConnection());
        far->setParent(nullptr);
    }
    // This end dials the servent, as an ultrapeer that connects to its leaves.
    void Dial_Servent(int port)
    {
        far = Dial(port);
        raw.clear();
    }
    void Accept_Again()
    {
        ASSERT_TRUE(Wait_Until([&] { return server.hasPendingConnections(); }));
        far.reset(server.nextPendingConnection());
        far->setParent(nullptr);
        raw.clear();
    }
    std::optional<Handshake_Block> Read_Block()
    {
        Handshake_Reading r;
        Wait_Until([&] {
            raw += far->readAll();
            r = Read_Handshake(raw);
            return r.Outcome != Handshake_Outcome::Need_More;
        });
        if (r.Outcome != Handshake_Outcome::Complete)
            return std::nullopt;
        raw.remove(0, r.Consumed);
        return r.Block;
    }
    void Send(const QByteArray& bytes)
    {
        far->write(compressed ? out.Compress(bytes) : bytes);
        far->flush();
    }
    // The next message of the given kind; the ones before it are passed over.
    std::optional<Message06> Next(uint8_t function, int timeout_ms = 5000)
    {
        std::optional<Message06> found;
        Wait_Until(
            [&] {
                raw += far->readAll();
                in.Feed(raw);
                raw.clear();
                in.Take(plain, 1 << 20);
                while (!found && plain.size() >= Header_Size) {
                    const auto* h = reinterpret_cast<const unsigned char*>(plain.constData());
                    const qsizetype length = read_u32_le(h + Length_At);
                    if (plain.size() < Header_Size + length)
                        break;
                    if (h[Function_At] == function)
                        found = Message06{h[Function_At], plain.left(ID_Length), h[TTL_At], h[Hops_At],
                                          plain.mid(Header_Size, length)};
                    plain.remove(0, Header_Size + length);
                }
                return found.has_value();
            },
            timeout_ms);
        return found;
    }
};

inline QMap<QString, QString> Leaf_Settings(const QString& share = {})
{
    QMap<QString, QString> v{{"connect06", "1"}};
    if (!share.isEmpty()) {
        v["databasepath"] = share;
        v["extlist"] = "txt";
    }
    return v;
}

// The servent dialled the raw ultrapeer, which answered with its captured
// 200; the servent's final answer has been read.
inline void Link_Up(Test_Servent& t, Raw_Ultrapeer& up)
{
    up.Dialled_By(*t.s);
    ASSERT_TRUE(up.Read_Block());
    up.Send(captured::Ultrapeer_Ok);
    const std::optional<Handshake_Block> final_answer = up.Read_Block();
    ASSERT_TRUE(final_answer);
    EXPECT_EQ(final_answer->Start_Line, "GNUTELLA/0.6 200 OK");
    EXPECT_EQ(final_answer->Value("Content-Encoding"), "deflate");
    up.compressed = true;
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*t.s, up.key) != nullptr; }));
}

} // namespace qv::test
