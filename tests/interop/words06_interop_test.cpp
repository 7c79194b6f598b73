// Quorvane as a 0.6 leaf of a real ultrapeer, found by words beyond ASCII:
// the ultrapeer routes a query to a leaf only when its route table holds
// the query's words as the ultrapeer writes them (accents left out, case
// folded), so our table must hold our names in that same form. A second
// leaf of the peer asks for accented, German, Cyrillic and Greek names,
// each in a spelling other than the file's, and must get our hits. It also
// asks for words that 255 of our files share under long names: the answer
// is larger than the peer takes in one hit from a leaf, and must arrive
// whole, in several hits, without the peer dropping our link.
#include "interop/peer_lab.h"
#include "support/servent_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using namespace qv;
using namespace qv::test;

namespace {

const QString Peer_Port = QStringLiteral("6351");
const QString Child_Dir_Variable = QStringLiteral("QV_WORDS_CHILD_DIR");
constexpr int Long_Names = 255;

struct Word_Case {
    const char* file;  // as shared
    const char* query; // as the second leaf types it
};
const Word_Case Word_Cases[] = {
    {"Olé Café.mp3", "ole cafe"},     {"Straße Nacht.mp3", "STRASSE nacht"},
    {"Привет Мир.mp3", "привет мир"}, {"Ελληνική Μουσική.mp3", "ελληνικη μουσικη"},
    {"déjà vu.mp3", "DÉJÀ vu"},
};

// Names of plain words in varied order, each file of its own size: a peer
// takes a hit of many equal names or sizes for spam.
QString Long_Name(int k)
{
    static const char* const words[] = {"river",   "morning", "piano",    "live",     "session", "remaster",  "garden",
                                        "winter",  "highway", "acoustic", "violin",   "summer",  "orchestra", "night",
                                        "version", "concert", "dance",    "mountain", "guitar",  "blue",      "silver",
                                        "radio",   "edit",    "harbour",  "choir",    "stone",   "ballad",    "desert"};
    QRandomGenerator random(uint32_t(1000 + k));
    QString name = QStringLiteral("qv long %1").arg(k, 3, 10, QChar(u'0'));
    while (name.size() < 140)
        name += u' ' + QString::fromLatin1(words[random.bounded(int(std::size(words)))]);
    return name + QStringLiteral(".mp3");
}

// The servent's part: runs inside the namespace until the test's part
// writes the file "stop" into the folder it was given.
void Servent_Part(const QString& folder)
{
    const QString share = folder + QStringLiteral("/share");
    QDir().mkpath(share);
    for (const Word_Case& c : Word_Cases)
        Write_All(share + u'/' + QString::fromUtf8(c.file), QByteArray(1000, 'w'));
    for (int k = 0; k < Long_Names; ++k)
        Write_All(share + u'/' + Long_Name(k), QByteArray(2000 + 37 * k, char('a' + k % 26)));
    Test_Servent t({{"connect06", "1"}, {"databasepath", share}, {"extlist", "mp3"}, {"num_results", "255"}});
    t.Start();
    Servent& S = *t.s;
    ASSERT_TRUE(Wait_Until([&] { return !S.Hashes.Busy(); }, 60000));
    const QString peer = QStringLiteral("127.0.0.1:") + Peer_Port;
    QElapsedTimer since_dial;
    ASSERT_TRUE(Wait_Until(
        [&] {
            const bool no_dial =
                S.connections().lv_Connections.Find(peer) == 0 || S.connections().ended_rows().Has_Ended_Row(peer);
            if (no_dial && (!since_dial.isValid() || since_dial.elapsed() > 5000)) {
                S.connections().Add_Connections_Text(peer);
                since_dial.start();
            }
            return Peer_Up(S, peer) != nullptr;
        },
        120000));
    Say(QStringLiteral("UP"));
    Wait_Until([&] { return QFile::exists(folder + QStringLiteral("/stop")) || !Peer_Up(S, peer); }, 300000);
    Say(QStringLiteral("STATUS ") + S.connections().lv_Connections.Sub(peer, 2));
    EXPECT_TRUE(Peer_Up(S, peer) != nullptr) << S.connections().lv_Connections.Sub(peer, 2).toStdString();
}

} // namespace

TEST(Interop06Words, AccentedAndLongAnswersPassTheRealUltrapeer)
{
    const QString child_dir = qEnvironmentVariable(qPrintable(Child_Dir_Variable));
    if (!child_dir.isEmpty()) {
        Servent_Part(child_dir);
        return;
    }
    Namespace_Lab lab;
    if (const QString why = lab.Start(QStringLiteral("qvwords"), Peer_Port); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    QTemporaryDir ours;
    QProcess servent;
    QProcessEnvironment child_env = QProcessEnvironment::systemEnvironment();
    child_env.insert(Child_Dir_Variable, ours.path());
    lab.Start_Servent_Part(servent, child_env, QStringLiteral("Interop06Words.*"));
    Part_Output out{servent, {}};
    ASSERT_TRUE(out.Wait_For(QStringLiteral("QV UP"), 200000))
        << out.said.toStdString() << "\nthe peer's log ends with:\n"
        << Peer_Log_Tail(lab.lab.path()).toStdString();
    // The route table is sent as the link comes up; give the peer a moment with it.
    Pump(2000);

    const auto second_leaf = [&](const QString& query) {
        return Run_Program(QStringLiteral("ip"),
                           {QStringLiteral("netns"), QStringLiteral("exec"), lab.ns, QStringLiteral("python3"),
                            Peers_Dir() + QStringLiteral("/leaf06.py"), QStringLiteral("127.0.0.1"), Peer_Port,
                            QStringLiteral("--query"), query, QStringLiteral("--duration"), QStringLiteral("8")},
                           60000);
    };
    for (const Word_Case& c : Word_Cases) {
        const QString leaf = second_leaf(QString::fromUtf8(c.query));
        const QString name = QString::fromUtf8(c.file);
        bool found = false;
        for (const QString& line : leaf.split(u'\n'))
            found |= line.contains(QStringLiteral("RECV HIT")) && line.contains(u'\'' + name + u'\'') &&
                     line.contains(QStringLiteral("vendor='QRVN'"));
        EXPECT_TRUE(found) << c.query << " should find " << c.file << "\n" << leaf.toStdString();
    }

    // Every one of the long names arrives, in hits the peer let through.
    const QString leaf = second_leaf(QStringLiteral("qv long"));
    QSet<QString> names;
    int hits = 0;
    const QRegularExpression long_name(QStringLiteral("'(qv long \\d{3}) "));
    for (const QString& line : leaf.split(u'\n')) {
        if (!line.contains(QStringLiteral("RECV HIT")) || !line.contains(QStringLiteral("vendor='QRVN'")))
            continue;
        ++hits;
        for (const QRegularExpressionMatch& m : long_name.globalMatch(line))
            names.insert(m.captured(1));
    }
    std::cout << "long names: " << names.size() << " in " << hits << " hits" << std::endl;
    EXPECT_EQ(names.size(), Long_Names) << leaf.right(3000).toStdString();
    EXPECT_GT(hits, 1);

    Write_All(ours.filePath(QStringLiteral("stop")), {});
    out.Finish();
    if (HasFailure())
        std::cout << "the peer's log ends with:\n" << Peer_Log_Tail(lab.lab.path()).toStdString() << std::endl;
}
