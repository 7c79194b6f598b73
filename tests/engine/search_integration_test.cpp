// A search across three complete servents on 127.0.0.1, A - B - C: C shares a
// folder, A searches, B relays the query and routes C's answer back.
#include "support/servent_fixture.h"

#include "core/text_numbers.h"
#include "library/base32.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString C_ID = QStringLiteral("C0FFEE00112233445566778899AABBCC");

// Settings for a servent whose port others will dial: the fixture's free port serves.
QMap<QString, QString> Dialable(QMap<QString, QString> settings = {})
{
    return settings;
}

// The servent's port as its settings gave it.
void Take_Port(Test_Servent& t)
{
    t.port = t.s->Socks.Local_Port();
}

void Make_File(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.write(QByteArray(size, 'x')) == size);
}

} // namespace

TEST(SearchAcrossServents, ResultsComeBackThroughTheMiddleServent)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir shared;
    Make_File(shared.filePath("Music/Help - The Beatles.mp3"), 1234);
    Make_File(shared.filePath("Music/Beatles - Yesterday.mp3"), 56789);
    Make_File(shared.filePath("Music/Stones.mp3"), 10);
    Make_File(shared.filePath("beatles notes.txt"), 10);

    Test_Servent A(Dialable()), B(Dialable());
    Test_Servent C(
        Dialable({{"databasepath", shared.path()}, {"extlist", "mp3"}, {"clientid128", C_ID}, {"conspeed", "350"}}));
    for (Test_Servent* t : {&A, &B, &C}) {
        t->Start();
        Take_Port(*t);
        ASSERT_GT(t->port, 0);
    }
    ASSERT_EQ(C.s->Library.Count(), 3);
    EXPECT_EQ(C.s->C.lbl_Files_Scanned, "Files scanned: 3");

    B.s->connections().Add_Connections_Text(C.Address());
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*B.s, C.Address()) && C.s->connections().Incoming_Count == 1; }));
    A.s->connections().Add_Connections_Text(B.Address());
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*A.s, B.Address()) && B.s->connections().Incoming_Count == 1; }));
    const int a_to_b = Peer_Up(*A.s, B.Address())->Sock_Index;
    const int b_to_c = Peer_Up(*B.s, C.Address())->Sock_Index;

    const QString text = QStringLiteral("beatles");
    A.s->C.txt_Search[1] = text;
    A.s->searches().Do_Search(1);
    ASSERT_TRUE(Wait_Until([&] { return A.s->searches().lv_Search[1].Count() == 2; }));

    ListTable& results = A.s->searches().lv_Search[1];
    for (const char* name : {"Help - The Beatles.mp3", "Beatles - Yesterday.mp3"}) {
        SCOPED_TRACE(name);
        const Shared_File* f = nullptr;
        for (const auto& e : C.s->Library.Entries()) {
            if (e->File_Name == QLatin1String(name))
                f = e.get();
        }
        ASSERT_NE(f, nullptr);
        const int row = results.Find(C_ID + f->ID);
        ASSERT_NE(row, 0);
        EXPECT_EQ(results.Text(row), name);
        EXPECT_EQ(results.Sub(row, 1), ".mp3");
        EXPECT_EQ(results.Sub(row, 2), Pad_Left(f->File_Size == 1234 ? "1,234" : "56,789", 13));
        EXPECT_EQ(results.Sub(row, 3), "    350");
        EXPECT_EQ(results.Sub(row, 4),
                  QStringLiteral("127.0.0.1:%1:%2:%3:%4").arg(C.port).arg(f->ID, C_ID).arg(a_to_b));
    }
    EXPECT_EQ(A.s->C.lbl_Found[1], "2 item(s) found...");
    EXPECT_EQ(A.s->searches().lv_Search[0].Count(), 0);

    // B remembers C, under C's identifier, on its connection to C: a push finds its way.
    EXPECT_EQ(B.s->Routes.Message_Exist(C_ID, 130), b_to_c);
    // and the query under the connection it came from, A's.
    const int b_from_a = B.s->Routes.Message_Exist(A.s->C.txt_Search_Tag[1], 128);
    ASSERT_GE(b_from_a, 0);
    EXPECT_NE(b_from_a, b_to_c);
    EXPECT_EQ(B.s->connections().Rec(b_from_a).Connection_Type, Type_Incoming);
    EXPECT_EQ(C.s->Stats.Local_Searches(), 1);
    EXPECT_EQ(C.s->Stats.Hits_Out(), 1);
    EXPECT_EQ(B.s->Stats.Hits_Out(), 1);

    // The same text three times more: B lets the second and third through and
    // bans the fourth in a row.
    for (int k = 2; k <= 4; ++k) {
        A.s->searches().Search_Timer_Timer(); // the pause between two searches is over
        A.s->searches().Do_Search(1);
        if (k < 4) {
            ASSERT_TRUE(Wait_Until([&] {
                return C.s->Stats.Query_In() == k && A.s->searches().lv_Search[1].Count() == 2;
            })) << k;
        }
    }
    ASSERT_TRUE(Wait_Until([&] { return B.s->Stats.Blocked_Count() == 1; }));
    EXPECT_EQ(B.s->searches().Banned_Searches.value(Searches::Ban_Key(text)), text);
    EXPECT_EQ(B.s->C.lst_Banned_Msg, QStringList{text});
    Pump(100);
    EXPECT_EQ(C.s->Stats.Query_In(), 3);
    EXPECT_EQ(A.s->searches().lv_Search[1].Count(), 0);
    EXPECT_EQ(A.s->C.lbl_Found[1], "Searching...");
}

// A search text that is a urn asks for the file with that content, whatever
// its name; a text that only looks like one is searched for as words.
TEST(SearchAcrossServents, AUrnFindsTheFileByItsContent)
{
    QTemporaryDir shared;
    const QByteArray clip = Pattern_Bytes(5000);
    Write_All(shared.filePath("holiday clip.mp3"), clip);
    Write_All(shared.filePath("other.mp3"), Pattern_Bytes(6000, 1));
    Write_All(shared.filePath("urn:sha1:NOTAHASH notes.mp3"), Pattern_Bytes(100, 2));
    Test_Servent A, C({{"databasepath", shared.path()}, {"extlist", "mp3"}, {"clientid128", C_ID}});
    A.Start();
    C.Start();
    C.s->C.chk_Monitor = true;
    ASSERT_EQ(C.s->Library.Count(), 3);
    ASSERT_TRUE(Wait_Until([&] { return !C.s->Hashes.Busy() && C.s->Hashes.Known() == 3; }, 10000));
    A.s->connections().Add_Connections_Text(C.Address());
    ASSERT_TRUE(Wait_Until([&] { return Peer_Up(*A.s, C.Address()) && C.s->connections().Incoming_Count == 1; }));

    const QByteArray urn = "urn:sha1:" + Base32_Encode(QCryptographicHash::hash(clip, QCryptographicHash::Sha1));
    const QByteArray unknown = "urn:sha1:" + Base32_Encode(QByteArray(20, 'u'));
    const struct {
        QString text;
        const char* found; // nullptr: no hit
        QString monitored; // the query as the answering side shows it
    } cases[] = {
        {QString::fromLatin1(urn), "holiday clip.mp3", QString::fromLatin1(urn)},
        {"  " + QString::fromLatin1(urn).toLower() + " ", "holiday clip.mp3", QString::fromLatin1(urn)},
        {QString::fromLatin1(unknown), nullptr, QString::fromLatin1(unknown)},
        {QString::fromLatin1(urn), "holiday clip.mp3", QString::fromLatin1(urn)}, // four in a row ban nothing
        {"urn:sha1:NOTAHASH", "urn:sha1:NOTAHASH notes.mp3", "urn:sha1:NOTAHASH"},
    };
    ListTable& results = A.s->searches().lv_Search[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const qint64 searched = C.s->Stats.Local_Searches();
        A.s->searches().Search_Timer_Timer();
        A.s->C.txt_Search[0] = c.text;
        A.s->searches().Do_Search(0);
        ASSERT_TRUE(Wait_Until([&] { return C.s->Stats.Local_Searches() == searched + 1; }));
        EXPECT_EQ(C.s->searches().lv_Monitor.Text(1), c.monitored);
        if (c.found) {
            ASSERT_TRUE(Wait_Until([&] { return results.Count() == 1; }));
            EXPECT_EQ(results.Text(1), c.found);
        } else {
            Pump(200);
            EXPECT_EQ(results.Count(), 0);
        }
    }
    EXPECT_EQ(C.s->Stats.Blocked_Count(), 0);
}
