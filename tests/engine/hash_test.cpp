// Content hashes: base32, urns, the SHA-1 of a file, the hashing worker and
// the hash cache.
#include "library/base32.h"
#include "library/hash_cache.h"
#include "library/hasher.h"
#include "library/urn.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qv;

namespace {

// The digest of "abc" (FIPS 180 example) and its urn.
const QByteArray Abc_Sha1 = QByteArray::fromHex("a9993e364706816aba3e25717850c26c9cd0d89d");
// The prefix "urn:sha1:" is 9 characters long, so mid(9) in the tests below yields the bare base32
// text: 20 bytes are 160 bits, or 32 characters of 5 bits with none to spare.
const QByteArray Abc_Urn = "urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";

// Dereferences the result without a check, so raw must be a full 20-byte digest, as it is in the
// calls below.
Sha1_Digest Digest(const QByteArray& raw)
{
    return *Sha1_Digest::From_Bytes(raw);
}

// Real files in a temp folder.
class Folder {
public:
    // An empty name gives the temp folder itself, which the tests use to hash a folder and to list
    // its files.
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // Creates missing parent folders and replaces an existing file. The QFile closes when the
    // method returns, so a stamp taken afterwards sees the final size. The check on open is an
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString p = Path(name);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
    // A file without a stamp yields -1 for both fields, which no real file's size can match.
    File_Stamp Stamp(const QString& name) const { return Stamp_Of(Path(name)).value_or(File_Stamp{-1, -1}); }

private:
    // Deletes the folder and its contents when the Folder object goes away.
    QTemporaryDir dir_;
};

// What sha1sum says of the file, as 40 hex digits.
QByteArray Sha1sum(const QString& path)
{
    // A separate program acts as the judge, so an error in our own hashing cannot confirm itself.
    // Its output starts with the 40 hex digits, followed by the file name. If the program cannot
    // run, the result is empty and the comparison fails.
    QProcess p;
    p.start(QStringLiteral("sha1sum"), {path});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().left(40);
}

// Deterministic bytes that are not all alike, so block joins matter.
QByteArray Pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    // The state must not start at zero, since shifts and xors of zero stay zero. The fixed start
    // makes a shorter pattern a prefix of a longer one, so files made from it differ by their
    // length.
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

// Runs this thread's event loop until done() holds or ms have passed. Sleeping instead would block
// queued signals and timers, and the awaited condition might never come true. The final call to
// done() decides, so a condition met by the last round of events still counts.
bool Wait_For(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

// ---- base32 ----

TEST(Base32, EncodesTheRfc4648VectorsWithoutPadding)
{
    // "f" is 01100110: the first five bits 01100 are 12, M, and the other three are filled up with
    // zeros to 11000, which is 24, Y. Padding characters are left out.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "MY"},
        {"fo", "MZXQ"},
        {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(Base32_Encode(plain), QByteArray(coded)) << plain;
        EXPECT_EQ(Base32_Decode(coded), QByteArray(plain)) << coded;
    }
    EXPECT_EQ(Base32_Encode(Abc_Sha1), Abc_Urn.mid(9));
}

TEST(Base32, EveryByteStringRoundTrips)
{
    // Base32 works in groups of 5 bytes, so 0 to 41 covers each possible remainder several times,
    // up to eight full groups and one byte.
    for (int n = 0; n <= 41; ++n) {
        const QByteArray bytes = Pattern(n);
        const QByteArray text = Base32_Encode(bytes);
        EXPECT_EQ(Base32_Decode(text), bytes) << n;
        EXPECT_EQ(Base32_Decode(text.toLower()), bytes) << n;
    }
}

TEST(Base32, RefusesBadCharactersLengthsAndStrayBits)
{
    // After full groups of 8, only 2, 4, 5 or 7 characters can remain, carrying 1, 2, 3 or 4
    // bytes. The unused low bits must be zero: "MZ" holds 01100 11001, the byte of "f" followed by
    // 01, where the encoder writes 00 and gives "MY".
    const char* bad[] = {
        "MY======",  // padding
        "MZXW6YQ=",  // padding
        "M",         // 1 past a multiple of 8 encodes no byte count
        "MZX",       // 3 past
        "MZXW6Y",    // 6 past
        "MZ",        // "f" with a low bit set that no byte gives
        "MZXW1",     // 1 is not in the alphabet
        "MZXW0",     // nor 0
        "MZXW8",     // nor 8
        "MZ W6",     // nor a blank
        "MZXW6\xC3", // nor a high byte
    };
    for (const char* text : bad)
        EXPECT_FALSE(Base32_Decode(text)) << text;
}

// ---- urns ----

TEST(Urn, ReadsSha1AndBitprintUrnsInAnyLetterCase)
{
    const QByteArray b32 = Abc_Urn.mid(9);
    // A Tiger digest has 192 bits, which take 39 base32 characters. The letter A stands for zero
    // bits, so the three left over in the last character are zero as well.
    const QByteArray tiger(39, 'A');
    const QByteArray good[] = {
        Abc_Urn,
        "URN:SHA1:" + b32,
        "Urn:Sha1:" + b32.toLower(),
        "  " + Abc_Urn + "\r\n",
        "urn:bitprint:" + b32 + "." + tiger,
        "URN:BITPRINT:" + b32 + "." + tiger.toLower(),
    };
    for (const QByteArray& text : good) {
        const auto d = Parse_Urn(text);
        ASSERT_TRUE(d) << text.constData();
        // A bitprint names two hashes, and the parser returns its SHA-1 part.
        EXPECT_EQ(d->To_Bytes(), Abc_Sha1) << text.constData();
    }
    // Writing uses one fixed form, a lower-case prefix and upper-case base32, although reading
    // accepts any letter case.
    EXPECT_EQ(Sha1_Urn(Digest(Abc_Sha1)), Abc_Urn);
}

TEST(Urn, RefusesWhatNamesNoSha1)
{
    const QByteArray b32 = Abc_Urn.mid(9);
    // The last entry swaps one character for a NUL and keeps the length at 16 + 1 + 15 = 32, so it
    // must fail for the character and not for the length.
    const QByteArray bad[] = {
        "urn:",
        "urn:sha1:",                                       // a query's request for urns
        "sha1:" + b32,                                     // no urn prefix
        "urn:sha1:" + b32.left(31),                        // short
        "urn:sha1:" + b32 + "A",                           // long
        "urn:sha1:" + b32.left(31) + "1",                  // outside the alphabet
        "urn:md5:" + b32,                                  // another type
        "urn:sha1: " + b32,                                // a blank inside
        "urn:bitprint:" + b32,                             // no Tiger part
        "urn:bitprint:" + b32 + "." + QByteArray(38, 'A'), // a short Tiger part
        "urn:bitprint:" + b32 + "-" + QByteArray(39, 'A'),
        "urn:sha1:" + b32.left(16) + QByteArray(1, '\0') + b32.mid(17),
    };
    for (const QByteArray& text : bad)
        EXPECT_FALSE(Parse_Urn(text)) << text.constData();
}

TEST(Urn, FindsTheUrnsOfAnExtensionBlock)
{
    const QByteArray other = Sha1_Urn(Digest(QByteArray(20, '\x11')));
    struct Case {
        const char* what;
        QByteArray extension;
        std::vector<QByteArray> expected;
    };
    // Fields are separated by the byte 0x1C, and a GGEP block starts with 0xC3 and may hold 0x1C
    // itself. Results keep the order of first appearance; a repeated hash counts once even in
    // another letter case, and a bare "urn:" adds nothing. The literal is split after \x05 because
    // the letters a to e would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"one urn", Abc_Urn, {Abc_Sha1}},
        {"urn then a GGEP block", Abc_Urn + "\x1C\xC3\x82TT\x05" + "abc\x1C", {Abc_Sha1}},
        {"GGEP block first",
         "\xC3\x82TT\x05"
         "abcde\x1C" +
             other,
         {QByteArray(20, '\x11')}},
        {"two urns, a repeat and a request for urns",
         Abc_Urn +
             "\x1C"
             "urn:\x1C" +
             other + "\x1C" + Abc_Urn.toUpper(),
         {Abc_Sha1, QByteArray(20, '\x11')}},
        {"an XML field and a bad urn",
         "<audios/>\x1C"
         "urn:sha1:XYZ",
         {}},
        {"nothing after the NUL counts", "junk\0" + Abc_Urn, {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        const auto found = Find_Urns(c.extension);
        // Must be an ASSERT: the loop below indexes the expected list by the size of the found
        // one.
        ASSERT_EQ(found.size(), c.expected.size()) << c.what;
        for (size_t k = 0; k < found.size(); ++k)
            EXPECT_EQ(found[k].To_Bytes(), c.expected[k]) << c.what;
    }
}

// ---- the SHA-1 of a file ----

TEST(Hash_File, AgreesWithSha1sumAcrossBlockBoundaries)
{
    Folder folder;
    // The sizes sit on and beside the edges where hashing changes its path. SHA-1 works on 64-byte
    // blocks, and 55 bytes is the longest input whose padding still fits in one: 55 + 1 + 8 = 64.
    // The sizes around Hash_Block_Size test the joins between reads, and 0 must give the hash of
    // empty input, not a failure.
    const qint64 sizes[] = {0,
                            1,
                            55,
                            64,
                            4095,
                            4096,
                            4097,
                            Hash_Block_Size - 1,
                            Hash_Block_Size,
                            Hash_Block_Size + 1,
                            3 * Hash_Block_Size + 12345};
    for (const qint64 size : sizes) {
        const QString name = QStringLiteral("f%1.bin").arg(size);
        const QString path = folder.Write(name, Pattern(size));
        // The stamp is taken after the write, because Hash_File refuses a file whose size or time
        // differs from the one it is given.
        const File_Hash h = Hash_File(path, folder.Stamp(name));
        ASSERT_EQ(h.outcome, Hash_Outcome::Hashed) << size;
        EXPECT_EQ(h.sha1.To_Hex(), Sha1sum(path)) << size;
    }
    const QString abc = folder.Write(QStringLiteral("abc"), "abc");
    EXPECT_EQ(Hash_File(abc, folder.Stamp(QStringLiteral("abc"))).sha1.To_Bytes(), Abc_Sha1);
}

TEST(Hash_File, SkipsFilesThatVanishedOrChangedAndStopsWhenCancelled)
{
    Folder folder;
    const QString path = folder.Write(QStringLiteral("song.mp3"), Pattern(5000));
    const File_Stamp stamp = folder.Stamp(QStringLiteral("song.mp3"));

    EXPECT_EQ(Hash_File(folder.Path(QStringLiteral("gone.mp3")), stamp).outcome, Hash_Outcome::Vanished);
    EXPECT_EQ(Hash_File(folder.Path(QString()), stamp).outcome, Hash_Outcome::Vanished); // a folder
    // The file itself is untouched here. A stamp that is off in either the size or the time is
    // enough for Changed, so a hash is never stored under a stamp that does not describe the file.
    EXPECT_EQ(Hash_File(path, {stamp.size + 1, stamp.mtime_ms}).outcome, Hash_Outcome::Changed);
    EXPECT_EQ(Hash_File(path, {stamp.size, stamp.mtime_ms - 1000}).outcome, Hash_Outcome::Changed);

    // A file that grows or is cut while it is read.
    int calls = 0;
    // The callback is asked during hashing whether to go on, and true means yes. Its first call
    // appends 4 bytes, so the file passes the check at the start and no longer matches at the end.
    // The size gives it away even if the clock has not moved on.
    const auto grow = [&] {
        if (++calls == 1) {
            QFile f(path);
            f.open(QIODevice::Append);
            f.write("more");
        }
        return true;
    };
    EXPECT_EQ(Hash_File(path, stamp, grow).outcome, Hash_Outcome::Changed);

    // The file has grown, so a fresh stamp is needed; with the old one the result would be Changed
    // before a cancel could show.
    const File_Stamp now = folder.Stamp(QStringLiteral("song.mp3"));
    EXPECT_EQ(Hash_File(path, now, [] { return false; }).outcome, Hash_Outcome::Cancelled);
}

// ---- the worker ----

// What the hasher reported, in order.
struct Reports {
    // Pairs of files done and files in the list. Skipped files count as done.
    std::vector<std::pair<int, int>> progress;
    std::vector<std::pair<Hash_Job, Sha1_Digest>> hashed;
    std::vector<std::pair<Hash_Job, Hash_Outcome>> skipped;
    // Pairs of files hashed and files skipped, one for each list that ran to its end.
    std::vector<std::pair<int, int>> finished;
};

class Hasher_Test : public ::testing::Test {
protected:
    // The lambdas are connected without a context object, so they run directly in whichever thread
    // emits. The plain vectors in got have no lock and therefore rely on the hasher emitting on
    // the test's thread.
    Hasher_Test()
    {
        QObject::connect(&hasher, &Hasher::Progress, [this](int d, int t) { got.progress.push_back({d, t}); });
        QObject::connect(&hasher, &Hasher::File_Hashed, [this](const Hash_Job& j, const Sha1_Digest& s) {
            got.hashed.push_back({j, s});
        });
        QObject::connect(&hasher, &Hasher::File_Skipped, [this](const Hash_Job& j, Hash_Outcome o) {
            got.skipped.push_back({j, o});
        });
        QObject::connect(&hasher, &Hasher::Finished, [this](int h, int s) { got.finished.push_back({h, s}); });
    }

    // Spreads the files over seven subfolders and makes each one byte longer than the one before,
    // so no two share a digest and a mixed-up result shows. With size 3000, k = 9 gives "d2/file
    // 9.bin" of 3009 bytes.
    QList<Hash_Job> Make_Files(int count, qint64 size)
    {
        QList<Hash_Job> jobs;
        for (int k = 0; k < count; ++k) {
            const QString name = QStringLiteral("d%1/file %2.bin").arg(k % 7).arg(k);
            const QString path = folder.Write(name, Pattern(size + k));
            jobs.append({path, folder.Stamp(name)});
        }
        return jobs;
    }

    // Declared before the hasher so that it is destroyed after it; the files stay in place for as
    // long as the hasher exists.
    Folder folder;
    Hasher hasher;
    Reports got;
};

TEST_F(Hasher_Test, HashesAListOffTheEventLoopAndProgressReachesTheTotal)
{
    const QList<Hash_Job> jobs = Make_Files(300, 3000);
    hasher.Start(jobs);
    EXPECT_TRUE(hasher.Busy());
    ASSERT_TRUE(Wait_For([&] { return int(got.finished.size()) == 1; }));
    EXPECT_FALSE(hasher.Busy());
    EXPECT_EQ(got.finished[0].first, 300);
    EXPECT_EQ(got.finished[0].second, 0);
    ASSERT_EQ(int(got.hashed.size()), 300);
    // Only the first and the last report are fixed, at 0 and 300. How many come in between is left
    // open, so the hasher may merge them.
    ASSERT_GE(int(got.progress.size()), 2);
    EXPECT_EQ(got.progress.front().first, 0);
    EXPECT_EQ(got.progress.back().first, 300);
    EXPECT_EQ(got.progress.back().second, 300);
    int last_done = 0;
    for (const auto& [done, total] : got.progress) {
        EXPECT_GE(done, last_done);
        last_done = done;
    }
    // Each result names its own file, and its digest is the file's.
    for (int k = 0; k < 300; k += 37) {
        const auto& [job, sha1] = got.hashed[size_t(k)];
        EXPECT_EQ(sha1, Hash_File(job.path, job.stamp).sha1);
    }
    // The check above uses the same hashing code, so one file is also compared with sha1sum. It
    // also shows that results arrive in the order of the list.
    EXPECT_EQ(got.hashed[5].second.To_Hex(), Sha1sum(jobs[5].path));
}

TEST_F(Hasher_Test, FilesRemovedOrChangedWhileQueuedAreSkipped)
{
    // The jobs stay in the list after their files are gone, as happens when a file is deleted
    // between the scan and its turn.
    QList<Hash_Job> jobs = Make_Files(20, 100);
    QFile::remove(jobs[3].path);
    QFile::remove(jobs[19].path);
    jobs[7].stamp.size += 1; // listed with another size than it has now
    hasher.Start(jobs);
    ASSERT_TRUE(Wait_For([&] { return int(got.finished.size()) == 1; }));
    EXPECT_EQ(int(got.hashed.size()), 17);
    ASSERT_EQ(int(got.skipped.size()), 3);
    // Skips are reported in list order: 3 vanished, 7 changed, 19 vanished. With the 17 hashed
    // files they bring the progress to 20, so the bar still reaches its end.
    EXPECT_EQ(got.skipped[0].first.path, jobs[3].path);
    EXPECT_EQ(got.skipped[0].second, Hash_Outcome::Vanished);
    EXPECT_EQ(got.skipped[1].second, Hash_Outcome::Changed);
    EXPECT_EQ(got.skipped[2].second, Hash_Outcome::Vanished);
    EXPECT_EQ(got.progress.back().first, 20);
}

TEST_F(Hasher_Test, CancelMidwayStopsAndNothingOfTheListArrivesAfterIt)
{
    // Large enough that the list is still running when the first result arrives.
    const QList<Hash_Job> jobs = Make_Files(40, 2 * Hash_Block_Size);
    hasher.Start(jobs);
    ASSERT_TRUE(Wait_For([&] { return int(got.hashed.size()) >= 1; }));
    hasher.Cancel();
    // Busy is false as soon as Cancel returns, before the event loop runs again.
    EXPECT_FALSE(hasher.Busy());
    const int seen = int(got.hashed.size());
    // Long enough for the whole list had it gone on.
    QElapsedTimer t;
    t.start();
    // Events must keep running here, since a late result waiting in the queue would otherwise go
    // unnoticed.
    while (t.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(int(got.hashed.size()), seen);
    EXPECT_LT(seen, 40);
    // A cancelled list does not report Finished, so a caller must not wait for that signal after
    // Cancel.
    EXPECT_EQ(int(got.finished.size()), 0);
}

TEST_F(Hasher_Test, ARescanReplacesTheListInHand)
{
    const QList<Hash_Job> first = Make_Files(40, 2 * Hash_Block_Size);
    QList<Hash_Job> second = first.mid(0, 5);
    hasher.Start(first);
    // Starting again needs no Cancel first; the new list takes the place of the running one.
    hasher.Start(second);
    ASSERT_TRUE(Wait_For([&] { return int(got.finished.size()) == 1; }));
    // Only the second list reports: five files, progress out of five.
    EXPECT_EQ(int(got.hashed.size()), 5);
    // A late report from the first list would carry a total of 40 and fail here.
    for (const auto& p : got.progress)
        EXPECT_EQ(p.second, 5);
    EXPECT_EQ(got.progress.back().first, 5);

    // An empty list finishes at once with a progress of 0 of 0.
    got.progress.clear();
    hasher.Start({});
    // The second Finished belongs to the empty list. The replaced list sent none, or the count
    // would already have been 2.
    ASSERT_TRUE(Wait_For([&] { return int(got.finished.size()) == 2; }));
    EXPECT_EQ(got.progress.back().second, 0);
}

// ---- giving way to the traffic ----

TEST(Hashing_Pace, RestsWhileTheTrafficIsBusyAndJudgesQuietOnlyOverAFullSample)
{
    constexpr qint64 Ms = 1'000'000;
    // The number of messages that makes one full sample just busy. It multiplies before dividing
    // so that the integer division loses nothing on the way.
    constexpr qint64 Busy_Sample = Busy_Messages_Per_Second * Pace_Sample_Ns / 1'000'000'000;
    // One servent's readings in order: the clock, the traffic count, the last
    // block's time, and the rest asked for.
    struct Step {
        const char* what;
        qint64 now_ns, count, block_ns, rest_ns;
    };
    // The pace remembers earlier readings, so the steps only make sense in this order. A slowdown
    // may begin early: 1 ms into a new sample the count has risen by Busy_Sample + 1, more than a
    // whole busy sample. It may end only after a full quiet sample, so the reading 4 ms later
    // still rests. The rest is the block's time multiplied by Rest_Factor, cut off at
    // Longest_Rest_Ns.
    const Step steps[] = {
        {"the first readings", 0, 0, 0, 0},
        {"quiet", 2 * Ms, 3, 2 * Ms, 0},
        {"a sample just under the busy rate", Pace_Sample_Ns, Busy_Sample - 1, 2 * Ms, 0},
        {"a burst proves a flood before the sample is full", Pace_Sample_Ns + 1 * Ms, 2 * Busy_Sample, 1 * Ms,
         1 * Ms * Rest_Factor},
        {"a moment without a count does not end the slowdown", Pace_Sample_Ns + 5 * Ms, 2 * Busy_Sample, 1 * Ms,
         1 * Ms * Rest_Factor},
        {"a long block rests no longer than the cap", Pace_Sample_Ns + 80 * Ms, 100 * Busy_Sample, 50 * Ms,
         Longest_Rest_Ns},
        {"a quiet full sample ends it", 2 * Pace_Sample_Ns + 200 * Ms, 100 * Busy_Sample + 1, 2 * Ms, 0},
        {"a count that went back (a reset) is no traffic", 3 * Pace_Sample_Ns + 200 * Ms, 0, 2 * Ms, 0},
    };
    Hashing_Pace pace;
    for (const Step& s : steps) {
        EXPECT_EQ(pace.Rest_Ns(s.now_ns, s.count, s.block_ns), s.rest_ns) << s.what;
        // Slowed must agree with the rest at each step, as it is the state that a display would
        // follow.
        EXPECT_EQ(pace.Slowed(), s.rest_ns > 0) << s.what;
    }
}

// The hasher beside traffic that a timer on this thread raises, as the relay does.
class Hasher_Beside_Traffic : public Hasher_Test {
protected:
    Hasher_Beside_Traffic()
    {
        hasher.Give_Way_To(&gauge);
        QObject::connect(&hasher, &Hasher::Giving_Way, [this](bool slowed) { pace.push_back(slowed); });
        // Reads per_tick anew at each tick, so a test can change the traffic while the timer runs.
        // The timer needs this thread's event loop, so the count rises only while a test processes
        // events, as Wait_For does.
        QObject::connect(&traffic, &QTimer::timeout, [this] { gauge.Add(per_tick); });
        traffic.start(1);
    }
    Work_Gauge gauge;
    QTimer traffic;
    qint64 per_tick = 1000; // a million messages a second
    // The changes of pace in order, true for slowed and false for full pace.
    std::vector<bool> pace;
};

TEST_F(Hasher_Beside_Traffic, BusyTrafficSlowsTheListDownAndItStillFinishesWhole)
{
    const QList<Hash_Job> jobs = Make_Files(4, 2 * Hash_Block_Size);
    hasher.Start(jobs);
    ASSERT_TRUE(Wait_For([&] { return int(got.finished.size()) == 1; }));
    ASSERT_EQ(int(got.hashed.size()), 4);
    for (const auto& [job, sha1] : got.hashed)
        EXPECT_EQ(sha1.To_Hex(), Sha1sum(job.path));
    // Slowed while the list ran; full pace again once it ended.
    EXPECT_EQ(pace, (std::vector<bool>{true, false}));
}

TEST_F(Hasher_Beside_Traffic, QuietTrafficLeavesTheFullPaceAndACancelEndsTheSlowdown)
{
    // A hundred messages a second: a servent's everyday traffic.
    per_tick = 0;
    traffic.setInterval(10);
    QObject::connect(&traffic, &QTimer::timeout, [this] { gauge.Add(1); });
    hasher.Start(Make_Files(4, 2 * Hash_Block_Size));
    ASSERT_TRUE(Wait_For([&] { return int(got.finished.size()) == 1; }));
    // Giving_Way reports changes only, so a list that runs at full pace throughout sends no
    // signal.
    EXPECT_TRUE(pace.empty());

    // A flood, then a cancel in the middle of a rest.
    per_tick = 1000;
    traffic.setInterval(1);
    hasher.Start(Make_Files(40, 2 * Hash_Block_Size));
    ASSERT_TRUE(Wait_For([&] { return !pace.empty(); }));
    EXPECT_TRUE(pace.back());
    hasher.Cancel();
    // No events run between the cancel and this check, so Cancel itself must report the return to
    // full pace. Otherwise a display would go on showing a slowdown with nothing running.
    EXPECT_FALSE(pace.back());
    // Still the one from the first list, as the cancelled list adds none.
    EXPECT_EQ(int(got.finished.size()), 1);
}

// ---- the cache ----

TEST(Hash_Cache, RoundTripsEntriesAndFindsThemByPathAndByHash)
{
    Folder folder;
    const QString file = folder.Path(QStringLiteral("hashes.txt"));
    const Sha1_Digest a = Digest(Abc_Sha1);
    const Sha1_Digest b = Digest(QByteArray(20, '\x7F'));
    // Paths holding the bytes a line-based file could lose.
    const QString odd[] = {
        QStringLiteral("/music/plain song.mp3"),
        QStringLiteral("/music/two\nlines\r.mp3"),
        QStringLiteral("/music/100% live\t(%41).mp3"),
        QStringLiteral(" /lead and trail blanks "),
        QStringLiteral("/música/日本語/\x7F.ogg"),
        QString::fromUtf8("/a/\x01\x1B\x1F.bin"),
        QChar(0xFEFF) + QStringLiteral("/byte order mark first"),
    };
    Hash_Cache cache;
    // Even positions get hash a and odd ones b, so four paths share a and three share b. Each has
    // its own stamp, which would reveal entries swapped on the way.
    for (int k = 0; k < 7; ++k)
        cache.Update(odd[k], {1000 + k, 1700000000000LL + k}, k % 2 ? b : a);
    ASSERT_TRUE(cache.Save(file));
    // A successful save clears the mark that there is something to write.
    EXPECT_FALSE(cache.Modified());

    Hash_Cache back;
    ASSERT_EQ(back.Load(file), Hash_Cache::Load_Result::Loaded);
    EXPECT_EQ(back.Bad_Lines(), 0);
    ASSERT_EQ(back.Count(), 7);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(back.Find(odd[k], {1000 + k, 1700000000000LL + k}), k % 2 ? b : a) << k;
    // Paths come back sorted and not in the order they were added: "/music/1" before "/music/p",
    // then "/mú", and the byte order mark last.
    EXPECT_EQ(back.Paths_For(a), (QStringList{odd[2], odd[0], odd[4], odd[6]}));
    EXPECT_EQ(back.Paths_For(b).size(), 3);
    EXPECT_TRUE(back.Paths_For(Digest(QByteArray(20, 0))).isEmpty());

    // Removing and replacing keep the hash index right.
    EXPECT_TRUE(back.Remove(odd[0]));
    EXPECT_FALSE(back.Remove(odd[0]));
    // The path already had hash a, so the update must take it out of a's list as well as add it to
    // b's, which grows from 3 to 4.
    back.Update(odd[2], {1, 1}, b);
    EXPECT_EQ(back.Paths_For(a), (QStringList{odd[4], odd[6]}));
    EXPECT_EQ(back.Paths_For(b).size(), 4);
    // Keeps the paths for which the function returns true. Of the seven entries one was removed
    // and one is dropped here, which leaves five: one with a and four with b.
    back.Retain([&](const QString& p) { return p != odd[4]; });
    EXPECT_EQ(back.Paths_For(a), QStringList{odd[6]});
    EXPECT_EQ(back.Count(), 5);
}

TEST(Hash_Cache, AChangedSizeOrTimeIsAMiss)
{
    Hash_Cache cache;
    const QString path = QStringLiteral("/m/a.mp3");
    cache.Update(path, {10, 5000}, Digest(Abc_Sha1));
    EXPECT_TRUE(cache.Find(path, {10, 5000}));
    // A hit needs the same path, size and time. One millisecond or one byte of difference means
    // the file may have new content and must be hashed again. Paths are compared with letter case.
    EXPECT_FALSE(cache.Find(path, {10, 5001}));
    EXPECT_FALSE(cache.Find(path, {11, 5000}));
    EXPECT_FALSE(cache.Find(QStringLiteral("/m/A.mp3"), {10, 5000}));
    // The misses above did not remove the entry; it can still be looked up by path alone, with the
    // stamp it was stored under.
    ASSERT_NE(cache.Entry_For(path), nullptr);
    EXPECT_EQ(cache.Entry_For(path)->stamp, (File_Stamp{10, 5000}));
}

TEST(Hash_Cache, ADamagedFileKeepsItsGoodLinesAndCountsTheRest)
{
    Folder folder;
    const QByteArray b32 = Abc_Urn.mid(9);
    // One damaged line must not cost the user the others, so loading goes on after each bad line.
    // Ten are bad. The four good ones give three entries, because /good/one appears twice and
    // keeps its later stamp, 12 and 22.
    const QByteArray text = b32 + " 10 20 /good/one\n" +       // good
                            "garbage\n" +                      // one field
                            b32 + " 10 20\n" +                 // no path
                            b32.left(31) + " 10 20 /short\n" + // short hash
                            b32 + " -1 20 /negative\n" +       // a sign
                            b32 + " 10 2x /time\n" +           // not a number
                            b32 + " 10 20 /bad%zzescape\n" +   // a bad escape
                            b32 + " 10 20 /cut%4\n" +          // a cut escape
                            b32 + " 10 20 /raw\ttab\n" +       // an unescaped control
                            b32 + " 10 20 /bad%FFutf8\n" +     // not UTF-8
                            QByteArray(200000, 'x') + "\n" +   // a huge line
                            "\n\r\n" +                         // blank lines pass silently
                            b32 + " 11 21 /good/two\r\n" +     // CR LF
                            b32 + " 12 22 /good/one\n" +       // a later line wins
                            b32 + " 13 23 /no/line/end";       // the last line unterminated
    folder.Write(QStringLiteral("hashes.txt"), text);
    Hash_Cache cache;
    ASSERT_EQ(cache.Load(folder.Path(QStringLiteral("hashes.txt"))), Hash_Cache::Load_Result::Loaded);
    EXPECT_EQ(cache.Bad_Lines(), 10);
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_TRUE(cache.Find(QStringLiteral("/good/one"), {12, 22}));
    EXPECT_TRUE(cache.Find(QStringLiteral("/good/two"), {11, 21}));
    EXPECT_TRUE(cache.Find(QStringLiteral("/no/line/end"), {13, 23}));
    // The index by hash must follow the same rule, listing the repeated path once.
    EXPECT_EQ(cache.Paths_For(Digest(Abc_Sha1)).size(), 3);

    EXPECT_EQ(cache.Load(folder.Path(QStringLiteral("absent.txt"))), Hash_Cache::Load_Result::Absent);
    // Loading replaces what the cache held, so an absent file leaves it empty instead of keeping
    // the old entries.
    EXPECT_EQ(cache.Count(), 0);
    // A file of random bytes loads without a crash, as an empty or partial cache.
    folder.Write(QStringLiteral("noise.bin"), Pattern(100000));
    EXPECT_EQ(cache.Load(folder.Path(QStringLiteral("noise.bin"))), Hash_Cache::Load_Result::Loaded);
    // Loaded means that the file could be read, not that its lines were good; a caller has to ask
    // Bad_Lines for that.
    EXPECT_GT(cache.Bad_Lines(), 0);
}

TEST(Hash_Cache, SaveReplacesTheFileWhole)
{
    Folder folder;
    const QString file = folder.Path(QStringLiteral("hashes.txt"));
    // The old content is far longer than the new, so any of it left behind would show after the
    // save.
    folder.Write(QStringLiteral("hashes.txt"), QByteArray(5000, 'z'));
    Hash_Cache cache;
    cache.Update(QStringLiteral("/x"), {1, 2}, Digest(Abc_Sha1));
    ASSERT_TRUE(cache.Save(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Pins the format byte for byte: the bare base32 hash, the size, the time and then the path,
    // separated by single blanks. The path comes last so that it may contain blanks itself.
    // Changing this would make files already saved unreadable.
    EXPECT_EQ(f.readAll(), Abc_Urn.mid(9) + " 1 2 /x\n");
    // A folder that does not exist: nothing written, false.
    EXPECT_FALSE(cache.Save(folder.Path(QStringLiteral("no/such/folder/hashes.txt"))));
    // The failed save created no folder, and neither save left a second file beside the real one.
    EXPECT_EQ(QDir(folder.Path(QString())).entryList(QDir::Files), QStringList{QStringLiteral("hashes.txt")});
}
