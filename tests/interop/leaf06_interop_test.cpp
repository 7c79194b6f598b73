// Quorvane as a 0.6 leaf of a real ultrapeer: the peer of ../shared/peers
// runs in a loopback-only network namespace of this test's own, and a
// complete servent of ours runs in the same namespace (this test program
// started again inside it, in the servent's part). The test's part checks
// what the peer sees: us among its leaves, a query of its second leaf
// answered by our hit; the servent's part checks what we see: the peer's hit
// for our search, by words and by the urn of its content. The link is then
// held through three minutes of the peer's own traffic (alive pings, when it
// sends them, are answered) and must still be up and answering at the end.
#include "interop/peer_lab.h"
#include "support/servent_fixture.h"

#include "library/base32.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Peer_Port = QStringLiteral("6350");
const QString Our_File = QStringLiteral("qv gamma song.mp3");
const QString Child_Dir_Variable = QStringLiteral("QV_INTEROP_CHILD_DIR");
// How long the link is held from the moment it is up.
constexpr int Hold_Ms = 180000;

// The servent's part: runs inside the namespace until the test's part
// writes the file "stop" into the folder it was given.
void Servent_Part(const QString& folder)
{
    QDir().mkpath(folder + QStringLiteral("/share"));
    Write_All(folder + QStringLiteral("/share/") + Our_File, QByteArray(4000, 'g'));
    Test_Servent t({{"connect06", "1"},
                    {"databasepath", folder + QStringLiteral("/share")},
                    {"extlist", "mp3"},
                    {"searchmon", "1"}});
    t.Start();
    ASSERT_EQ(t.s->Library.Count(), 1);
    Servent& S = *t.s;
    const QString peer = QStringLiteral("127.0.0.1:") + Peer_Port;

    // The peer may still be starting: dialled again, five seconds apart, while
    // there is no row or the row shows how the last dial ended.
    // Every text the row shows is told, so a link that never comes up says why.
    const Sockets* up = nullptr;
    QElapsedTimer since_dial;
    QString row_text;
    ASSERT_TRUE(Wait_Until(
        [&] {
            const bool no_dial =
                S.connections().lv_Connections.Find(peer) == 0 || S.connections().ended_rows().Has_Ended_Row(peer);
            if (no_dial && (!since_dial.isValid() || since_dial.elapsed() > 5000)) {
                S.connections().Add_Connections_Text(peer);
                since_dial.start();
            }
            const QString now =
                S.connections().lv_Connections.Find(peer) ? S.connections().lv_Connections.Sub(peer, 2) : QString();
            if (now != row_text)
                Say(QStringLiteral("ROW ") + now);
            row_text = now;
            up = Peer_Up(S, peer);
            return up != nullptr;
        },
        120000))
        << row_text.toStdString();
    Say(QStringLiteral("UP ") + S.connections().lv_Connections.Sub(peer, 1));

    // One search, when the test's part says: the peer drops a leaf's repeated
    // query ("Message throttle"), and answers none before its library is ready.
    // Every query that reaches us and every ping is told as it comes, a ping
    // with the seconds since the link came up and the pongs we had sent.
    QElapsedTimer since_up;
    since_up.start();
    int monitor_seen = 0;
    qint64 pings_seen = 0;
    auto report_queries = [&] {
        for (; monitor_seen < S.searches().lv_Monitor.Count(); ++monitor_seen)
            Say(QStringLiteral("QUERY ") +
                S.searches().lv_Monitor.Text(S.searches().lv_Monitor.Count() - monitor_seen));
        for (; pings_seen < S.Stats.Init_In(); ++pings_seen)
            Say(QStringLiteral("PING %1 s").arg(since_up.elapsed() / 1000));
    };
    Wait_Until(
        [&] {
            report_queries();
            return QFile::exists(folder + QStringLiteral("/search"));
        },
        120000);
    S.searches().Set_txt_Search(0, QStringLiteral("lab alpha"));
    S.searches().Do_Search(0);
    EXPECT_TRUE(Wait_Until([&] { return S.searches().lv_Search[0].Count() > 0; }, 30000));
    for (int r = 1; r <= S.searches().lv_Search[0].Count(); ++r)
        Say(QStringLiteral("HIT ") + S.searches().lv_Search[0].Text(r) + u' ' +
            S.searches().lv_Search[0].Sub(r, 2).trimmed());

    // The same file asked for by its content alone: the urn of the sample
    // file the peer's lab shares ("alpha lab file" 200 times).
    const QByteArray alpha = QByteArray("alpha lab file\n").repeated(200);
    S.searches().Search_Timer_Timer();
    S.searches().Set_txt_Search(
        1, QStringLiteral("urn:sha1:") +
               QString::fromLatin1(Base32_Encode(QCryptographicHash::hash(alpha, QCryptographicHash::Sha1))));
    S.searches().Do_Search(1);
    EXPECT_TRUE(Wait_Until([&] { return S.searches().lv_Search[1].Count() > 0; }, 30000));
    for (int r = 1; r <= S.searches().lv_Search[1].Count(); ++r)
        Say(QStringLiteral("URN HIT ") + S.searches().lv_Search[1].Text(r) + u' ' +
            S.searches().lv_Search[1].Sub(r, 2).trimmed());

    Wait_Until(
        [&] {
            report_queries();
            return QFile::exists(folder + QStringLiteral("/stop"));
        },
        Hold_Ms + 120000);
    report_queries();
    EXPECT_TRUE(Peer_Up(S, peer) != nullptr) << S.connections().lv_Connections.Sub(peer, 2).toStdString();
    Say(QStringLiteral("STATUS ") + S.connections().lv_Connections.Sub(peer, 2));
    Say(QStringLiteral("PINGS %1 PONGS %2 HELD %3 s")
            .arg(S.Stats.Init_In())
            .arg(S.Stats.Resp_Out())
            .arg(since_up.elapsed() / 1000));
}

} // namespace

TEST(Interop06, LeafOfARealUltrapeerSearchesAndAnswers)
{
    const QString child_dir = qEnvironmentVariable(qPrintable(Child_Dir_Variable));
    if (!child_dir.isEmpty()) {
        Servent_Part(child_dir);
        return;
    }

    Namespace_Lab lab;
    if (const QString why = lab.Start(QStringLiteral("qvleaf"), Peer_Port); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    // Our servent, in the namespace.
    QTemporaryDir ours;
    QProcess servent;
    QProcessEnvironment child_env = QProcessEnvironment::systemEnvironment();
    child_env.insert(Child_Dir_Variable, ours.path());
    lab.Start_Servent_Part(servent, child_env, QStringLiteral("Interop06.*"));
    Part_Output out{servent, {}};
    ASSERT_TRUE(out.Wait_For(QStringLiteral("QV UP"), 150000))
        << out.said.toStdString() << "\nthe peer's log ends with:\n"
        << Peer_Log_Tail(lab.lab.path()).toStdString();
    QElapsedTimer held;
    held.start();

    // The peer lists us as a leaf with our User-Agent.
    const QString nodes =
        Run_Program(lab.script, {QStringLiteral("shell"), lab.ns, lab.lab.path(), QStringLiteral("nodes")});
    const QRegularExpression our_row(QStringLiteral("^127\\.0\\.0\\.1\\s+L\\S*\\s.*Quorvane/"),
                                     QRegularExpression::MultilineOption);
    EXPECT_TRUE(our_row.match(nodes).hasMatch()) << nodes.toStdString();
    std::cout << nodes.toStdString();

    // A second leaf's query reaches us through the table we sent, and our hit reaches it.
    auto second_leaf_finds_us = [&] {
        const QString leaf = Run_Program(
            QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), lab.ns, QStringLiteral("python3"),
             Peers_Dir() + QStringLiteral("/leaf06.py"), QStringLiteral("127.0.0.1"), Peer_Port,
             QStringLiteral("--query"), QStringLiteral("qv gamma"), QStringLiteral("--duration"), QStringLiteral("10")},
            60000);
        const QRegularExpression our_hit(QStringLiteral("RECV HIT .*'qv gamma song.mp3' 4000B.*vendor='QRVN'"));
        const QRegularExpressionMatch hit_line = our_hit.match(leaf);
        EXPECT_TRUE(hit_line.hasMatch()) << leaf.toStdString();
        std::cout << hit_line.captured(0).toStdString() << std::endl;
    };
    second_leaf_finds_us();
    EXPECT_TRUE(out.Wait_For(QStringLiteral("QV QUERY qv gamma"), 20000)) << out.said.toStdString();

    // Our search brings the peer's own file.
    Write_All(ours.filePath(QStringLiteral("search")), {});
    EXPECT_TRUE(out.Wait_For(QStringLiteral("QV HIT lab alpha song.mp3 3,000"), 40000)) << out.said.toStdString();
    EXPECT_TRUE(out.Wait_For(QStringLiteral("QV URN HIT lab alpha song.mp3 3,000"), 40000)) << out.said.toStdString();

    // Held through three minutes of the peer's own traffic: a link that left
    // its alive pings unanswered would end with BYE 406, one that misread its
    // stream would end with the reason. At the end the link still carries a
    // query to us and our hit back.
    Wait_Until(
        [&] {
            out.said += QString::fromUtf8(servent.readAll());
            return held.elapsed() >= Hold_Ms;
        },
        Hold_Ms + 1000);
    // The peer's pings in the hold, if it sent any (it need not: a leaf it
    // has nothing for may stay silent the whole time); each is answered below.
    const QRegularExpression late_ping(QStringLiteral("QV PING (\\d+) s"));
    int alive_pings = 0;
    for (const QRegularExpressionMatch& m : late_ping.globalMatch(out.said))
        alive_pings += m.captured(1).toInt() >= 100 ? 1 : 0;
    std::cout << "pings from the peer after 100 s of the hold: " << alive_pings << std::endl;
    second_leaf_finds_us();

    Write_All(ours.filePath(QStringLiteral("stop")), {});
    out.Finish();
    if (HasFailure())
        std::cout << "the peer's log ends with:\n" << Peer_Log_Tail(lab.lab.path()).toStdString() << std::endl;
    // Every ping, the alive ones included, was answered.
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("QV PINGS (\\d+) PONGS (\\d+)")).match(out.said);
    ASSERT_TRUE(counts.hasMatch()) << out.said.toStdString();
    EXPECT_GE(counts.captured(2).toInt(), counts.captured(1).toInt()) << out.said.toStdString();
}
