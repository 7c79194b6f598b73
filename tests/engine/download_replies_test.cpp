// What a download takes from a source's reply, and for how long it waits: a
// whole file sent in answer to a range never costs the bytes already held,
// a reply about other content or of another size is refused, a body sent in
// chunks is decoded, reply heads with bare line ends or no reason phrase are
// read, and a source that stops answering at any stage gives the slot back.
// The other side is a hand-driven source on 127.0.0.1.
#include "support/hand_source.h"
#include "support/servent_fixture.h"

#include "transfers/download_steps.h"
#include "transfers/format.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// Several expected texts below spell this value out as 1,048,576 (the range 1048576-2097151, the
// "bytes held" error), so a change of Range_Chunk breaks them until they are rewritten to match.
constexpr qint64 Chunk = reception::Range_Chunk;
// Two full chunks and 1000 bytes over, 2,098,152 in all. The second request is therefore for a
// full middle chunk and not for the file's tail, and a whole file sent in answer to it goes past
// what was asked.
const QByteArray Big = Pattern_Bytes(int(2 * Chunk + 1000), 4);
const QByteArray Big_Sha1 = Sha1_Base32(Big);
// Far shorter than one chunk, so a single request covers the whole file.
const QByteArray Small = Pattern_Bytes(3000, 8);
const QByteArray Small_Sha1 = Sha1_Base32(Small);

// Fixture for one download at a time, under one fixed name. The tests loop over cases on the same
// servent, so each case has to go through Start, which wipes what the last one left.
class Replies : public Hand_Download_Test {
protected:
    QString name = QStringLiteral("file.bin");
    QString Status() const { return S.downloads().lv_Download.Sub(name, Col_Status); }
    QByteArray Part_File() const { return Read_All(Local(name + ".part")); }
    // Forgets the row, the stored record and both files before queuing. A leftover .part or record
    // could turn the next case into a resume, and an old status could be taken for the new end.
    void Start(const QByteArray& content, const QByteArray& sha1)
    {
        S.downloads().lv_Download.Clear();
        S.downloads().store().Download_Files.clear();
        for (const QString& f : {name, name + ".part"})
            QFile::remove(Local(f));
        S.downloads().Queue_Download(name, double(content.size()), Tagged_Location(source.Port(), sha1));
    }
    // Asks for a free slot and a final status together. A download waiting for a busy source also
    // holds no slot, so the count alone would not prove an end.
    bool Ended()
    {
        return Wait_Until([&] { return S.downloads().Downloads_Running == 0 && Is_Finished_Download(Status()); });
    }
    // The reply's head was read.
    bool Head_Taken()
    {
        const int slot = S.downloads().store().Download_Slot(name);
        // The order counts: Download_Slot gives -1 when the download holds no slot, and the record
        // is reached only once Has_Rec has confirmed it.
        return slot >= 0 && S.connections().Has_Rec(slot) && S.connections().Rec(slot).Negotiated;
    }
    // Looks at the source's own end of the socket, so it proves that the servent really closed the
    // connection and did not merely free its slot.
    bool Source_Closed()
    {
        return Wait_Until([&] { return source.peer->state() == QAbstractSocket::UnconnectedState; });
    }
};

// Encodes body as HTTP chunks of at most piece bytes, which must be above zero or the loop never
// ends. 3000 bytes by 700 give four chunks headed 2bc and a last one headed c8. The first size
// line also carries an extension and the closing zero chunk a trailer, both of which a decoder has
// to skip.
QByteArray Chunked(const QByteArray& body, qsizetype piece)
{
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        out += QByteArray::number(part.size(), 16) + (at == 0 ? ";name=value" : "") + "\r\n" + part + "\r\n";
    }
    return out + "0\r\nX-Trailer: 1\r\n\r\n";
}

} // namespace

// The first megabyte came as a part; the next part is answered with a 200.
TEST_F(Replies, AWholeFileSentForARangeNeverCostsTheBytesHeld)
{
    struct Case {
        const char* what;
        QByteArray reply;
        QString status; // the end
    };
    // The replies fail at ever later checks: the size, the content's name, then the bytes
    // themselves. The fourth sends only 100 bytes of body, since its head alone must be enough to
    // refuse it. The fifth has a fitting head, so only comparing its bytes with those held can
    // tell.
    const Case cases[] = {
        {"a short body of another size", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
         "Error: refused a file size of 5 bytes, not the 2,098,152 known"},
        {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello",
         "Error: refused Content-Length \"-5\""},
        {"a length beyond any file", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\nhello",
         "Error: refused Content-Length \"18446744073709551615\""},
        {"the right size but another content",
         "HTTP/1.1 200 OK\r\nX-Gnutella-Content-URN: urn:sha1:" + Sha1_Base32("other") +
             "\r\nContent-Length: " + QByteArray::number(Big.size()) + "\r\n\r\n" + Big.left(100),
         "Error: refused content urn:sha1:" + Sha1_Base32("other") + ", not the one asked"},
        {"the right size but other bytes where the file holds some",
         "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Big.size()) + "\r\n\r\n" +
             QByteArray(int(Chunk), 'x'),
         "Error: the source's bytes differ from the 1,048,576 bytes held"},
        {"the whole file: its first megabyte compared, the rest written after it",
         "HTTP/1.1 200 OK\r\nX-Gnutella-Content-URN: urn:sha1:" + Big_Sha1 +
             "\r\nContent-Length: " + QByteArray::number(Big.size()) + "\r\n\r\n" + Big,
         Verified_Status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(Big, Big_Sha1);
        ASSERT_TRUE(source.Take_Request());
        source.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + QByteArray::number(Chunk - 1) + '/' +
                    QByteArray::number(Big.size()) + "\r\nContent-Length: " + QByteArray::number(Chunk) + "\r\n\r\n" +
                    Big.left(int(Chunk)));
        ASSERT_TRUE(source.Next_Request());
        // The first part ended at byte 1048575, so the second runs from 1048576 to 2 * 1048576 - 1
        // = 2097151.
        ASSERT_TRUE(source.request.contains("Range: bytes=1048576-2097151\r\n")) << source.request.toStdString();
        source.Send(c.reply);
        ASSERT_TRUE(Ended()) << Status().toStdString();
        EXPECT_EQ(Status(), c.status);
        if (c.status == Verified_Status) {
            EXPECT_EQ(Read_All(Local(name)), Big);
        } else {
            // After a refusal the partial file must hold exactly the first chunk: not cut short,
            // not overwritten and not added to.
            EXPECT_EQ(Part_File(), Big.left(int(Chunk)));
        }
        source.peer->abort();
    }
}

TEST_F(Replies, ChunkedBodiesAreDecodedAndOtherCodingsRefused)
{
    struct Case {
        const char* what;
        QByteArray partial; // held before the request
        QByteArray reply;
        QString status;
        QByteArray part_after; // the partial file when the download did not complete
    };
    // Leading zeros keep this a valid hex number, 1, so only the bound on the line's length can
    // refuse it.
    const QByteArray bad_line = QByteArray(2000, '0') + "1\r\n";
    // In the chunk that is too long, hex 10 promises 16 bytes and 20 follow: the 16 are kept, and
    // the 17th stands where the line end belongs. The reply with a Content-Length of 5 completes
    // all 3000 bytes only if that length is ignored.
    const Case cases[] = {
        {"a 200 in chunks, extensions and trailers", {},
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(Small, 700), Verified_Status, {}},
        {"chunks go before a length beside them", {},
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: Chunked\r\n\r\n" + Chunked(Small, 1), Verified_Status,
         {}},
        {"a 206 in chunks to a resume", Small.left(1000),
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-2999/3000\r\nTransfer-Encoding: chunked\r\n\r\n" +
             Chunked(Small.mid(1000), 512),
         Verified_Status, {}},
        {"a chunk size line past its bound", {}, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + bad_line,
         "Error: a bad chunked body: a chunk size line longer than 1024 bytes", {}},
        {"a chunk longer than its size", {},
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + Small.left(20) + "\r\n",
         "Error: a bad chunked body: a chunk that does not end where its size says", Small.left(16)},
        {"a size that is not hex", {}, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "Error: a bad chunked body: a chunk size line without a size", {}},
        {"the last chunk before the file's end: kept to be resumed", {},
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(Small.left(1200), 600),
         "Interrupted", Small.left(1200)},
        {"another coding", {}, "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n" + Small.left(10),
         "Error: refused Transfer-Encoding \"gzip\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(Small, Small_Sha1);
        if (!c.partial.isEmpty()) {
            // The partial file is planted after the download is queued but before Take_Request
            // lets events run, so the request is written with the 1000 bytes already in place and
            // asks from there.
            Download_File& f = S.downloads().store().Download_Files[name];
            Write_All(Local(f.part), c.partial);
            f.to_create = false; // our own partial file, resumed
        }
        ASSERT_TRUE(source.Take_Request());
        source.Send(c.reply);
        ASSERT_TRUE(Ended()) << Status().toStdString();
        // Only the start is compared, because an interrupted download's status goes on after that
        // word.
        EXPECT_TRUE(Status().startsWith(c.status)) << Status().toStdString();
        if (c.status == Verified_Status) {
            EXPECT_EQ(Read_All(Local(name)), Small);
        } else {
            EXPECT_EQ(Part_File(), c.part_after);
        }
        source.peer->abort();
    }
}

TEST_F(Replies, AHeadWithBareLineEndsOrNoReasonPhraseIsTaken)
{
    const QByteArray length = "Content-Length: 3000";
    const QByteArray heads[] = {
        "HTTP/1.1 200 \r\n" + length + "\r\n\r\n",
        "HTTP/1.1 200\r\n" + length + "\r\n\r\n",
        "HTTP/1.1 200 OK\n" + length + "\n\n",
        "HTTP/1.1 206 Partial Content\nContent-Range: bytes 0-2999/3000\n" + length + "\n\n",
    };
    for (const QByteArray& head : heads) {
        SCOPED_TRACE(head.toStdString());
        Start(Small, Small_Sha1);
        ASSERT_TRUE(source.Take_Request());
        // Head and body go out in one send, so a head taken to end a byte early or late would
        // shift the body and spoil the comparison with Small.
        source.Send(head + Small);
        ASSERT_TRUE(Ended()) << Status().toStdString();
        EXPECT_EQ(Status(), Verified_Status);
        EXPECT_EQ(Read_All(Local(name)), Small);
        source.peer->abort();
    }
}

// Each stage waits as long as its deadline, not a moment more; then the slot
// is free, the connection closed, the bytes held kept and the row says why.
TEST_F(Replies, ASourceThatStopsAnsweringGivesTheSlotBack)
{
    Set_Clock clock(1000000);
    S.Set_Clock(&clock);
    // The three times differ, so a stage that used another's deadline would end too early or too
    // late and fail the test.
    Downloads::Deadlines& d = S.downloads().deadlines;
    d.head_ms = 20000;
    d.first_byte_ms = 30000;
    d.window_ms = 40000;
    d.floor_bytes = 1000;
    struct Case {
        const char* what;
        QByteArray reply; // what the source says, then nothing
        qint64 deadline;
        QString status;
        QByteArray part_after;
    };
    // A 503 that names no time leaves the download waiting for another reply, so head_ms applies
    // to it again. The slow body stops at 999 bytes, one short of the floor.
    const Case cases[] = {
        {"no reply at all", {}, 20000, "Error: timed out: no reply in 20 s", {}},
        {"busy, no time named, the connection kept", "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", 20000,
         "Error: timed out: \"HTTP/1.1 503 Busy\" and no more in 20 s", {}},
        {"a head and no body", "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n", 30000,
         "Error: timed out: no byte of the body in 30 s", {}},
        {"a body that comes slower than the floor", "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + Small.left(999),
         40000, "Error: timed out: fewer than 1,000 bytes in 40 s", Small.left(999)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(Small, Small_Sha1);
        ASSERT_TRUE(source.Take_Request());
        if (!c.reply.isEmpty()) {
            source.Send(c.reply);
            // The clock may move only after the servent has taken in all that was sent; otherwise
            // an earlier stage's deadline would be the one measured.
            ASSERT_TRUE(Wait_Until([&] { return Head_Taken() && Part_File().size() == c.part_after.size(); }));
        }
        // Stops one millisecond short, so both sides of the limit are seen: with 20000 the
        // download still runs at 19999 and ends at 20000. Each case adds to the clock, which is
        // never set back.
        clock.now += c.deadline - 1;
        S.downloads().Check_Deadlines();
        EXPECT_EQ(S.downloads().Downloads_Running, 1) << Status().toStdString();
        clock.now += 1;
        S.downloads().Check_Deadlines();
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(S.downloads().Downloads_Running, 0);
        EXPECT_TRUE(Source_Closed());
        EXPECT_EQ(Part_File(), c.part_after);
        source.peer->abort();
    }

    // A body that keeps above the floor runs on, window after window.
    Start(Small, Small_Sha1);
    ASSERT_TRUE(source.Take_Request());
    source.Send("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n");
    // Each round brings exactly 1000 bytes and then a full window of 40000 ms. Meeting the floor
    // is enough, as only fewer bytes end the download.
    for (int k = 0; k < 2; ++k) {
        source.Send(Small.mid(k * 1000, 1000));
        // The bytes must have reached the file before the clock jumps, or the window would be
        // judged without them.
        ASSERT_TRUE(Wait_Until([&] { return Part_File().size() == (k + 1) * 1000; }));
        clock.now += 40000;
        S.downloads().Check_Deadlines();
        EXPECT_EQ(S.downloads().Downloads_Running, 1) << Status().toStdString();
    }
    source.Send(Small.mid(2000));
    ASSERT_TRUE(Ended()) << Status().toStdString();
    EXPECT_EQ(Status(), Verified_Status);
    source.peer->abort();
    // The servent belongs to the fixture and outlives the local clock, so it has to let go of the
    // pointer before the test returns.
    S.Set_Clock(nullptr);
}

TEST_F(Replies, TheDeadlinesAreLookedAtWithoutBeingAsked)
{
    // This test runs on real time and never calls Check_Deadlines, so only the servent's own
    // periodic look, here set by look_ms, can end the download.
    S.downloads().deadlines.head_ms = 50;
    S.downloads().deadlines.look_ms = 20;
    Start(Small, Small_Sha1);
    ASSERT_TRUE(source.Take_Request());
    ASSERT_TRUE(Wait_Until([&] { return S.downloads().Downloads_Running == 0; })) << Status().toStdString();
    EXPECT_EQ(Status(), "Error: timed out: no reply in 50 ms");
    EXPECT_TRUE(Source_Closed());
}

TEST_F(Replies, AConnectionNotMadeInTimeIsAskedForAPush)
{
    Set_Clock clock(1000000);
    S.Set_Clock(&clock);
    Start(Small, Small_Sha1);
    // The connection is still being made: its event has not come round.
    clock.now += S.downloads().deadlines.connect_ms;
    // Nothing since Start has let events run. A wait placed before this call could let the
    // connection be reported as made, and the connect deadline would no longer be the one tested.
    S.downloads().Check_Deadlines();
    EXPECT_EQ(Status(), "Requesting Push");
    // Asking for a push gives the slot back, though the row shows no error.
    EXPECT_EQ(S.downloads().store().Download_Slot(name), -1);
    S.Set_Clock(nullptr);
}

TEST_F(Replies, AFileFoundClosedWhileTheBytesHeldAreComparedEndsToBeResumed)
{
    Start(Small, Small_Sha1);
    Download_File& f = S.downloads().store().Download_Files[name];
    Write_All(Local(f.part), Small.left(1000));
    f.to_create = false; // our own partial file, resumed
    ASSERT_TRUE(source.Take_Request());
    // A 200 starts again from byte 0, so these 500 bytes are compared with the first half of the
    // 1000 held and not written.
    source.Send("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + Small.left(500));
    ASSERT_TRUE(Wait_Until([&] { return Head_Taken(); }));
    Sockets& r = S.connections().Rec(S.downloads().store().Download_Slot(name));
    // Waits until the comparison stands midway, at 500 of 1000. Closing the file sooner or later
    // would test another moment.
    ASSERT_TRUE(Wait_Until([&] { return r.Transfer.Body_Bytes == 500; }));
    // Closes the file under the running transfer, so the next bytes to arrive have nothing to be
    // compared with.
    r.Close_Trans_File();
    source.Send(Small.mid(500));
    ASSERT_TRUE(Ended()) << Status().toStdString();
    EXPECT_TRUE(Status().startsWith(QLatin1String("Interrupted"))) << Status().toStdString();
    // The end counts as an interruption and leaves all 1000 held bytes as they were, ready for a
    // resume.
    EXPECT_EQ(Part_File(), Small.left(1000));
    source.peer->abort();
}
