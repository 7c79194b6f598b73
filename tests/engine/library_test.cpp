// The shared-file library: the scan of the shared folders and the local search.
#include "library/canonical_text.h"
#include "library/shared_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qv;

namespace {

// A folder tree made of real files in a temp folder.
class Tree {
public:
    // With no argument this gives the root of the tree itself. The path is not resolved through
    // links, so tests that compare against real paths call canonicalFilePath on it first.
    QString Path(const QString& rel = {}) const { return rel.isEmpty() ? dir_.path() : dir_.filePath(rel); }
    // Creates one file of the given size together with its parent folders, and replaces a file
    // already there, since WriteOnly truncates. The assertions return from this helper only: a
    // failure is recorded, but the calling test runs on. They also need the return type to stay
    // void.
    void File(const QString& rel, qint64 size = 3)
    {
        const QString p = Path(rel);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // With size 0 the open has already created the empty file, so nothing is left to do.
        if (size > 0) {
            ASSERT_TRUE(f.resize(size)); // sparse: large sizes cost no disk
        }
    }

private:
    // Removes the whole tree when the Tree is destroyed, so a test must keep its Tree alive for as
    // long as it scans or resolves paths.
    QTemporaryDir dir_;
};

// What one scan reported through its callbacks, in the order of the calls. Tests rely on that
// order when they look at the first or last label or index the errors.
struct Scan_Result {
    QStringList errors;
    QStringList labels;
};

// Runs one scan over a ";"-separated folder list and collects its messages. Hidden entries and
// private folders keep their default options here; tests about those fill in Scan_Options
// themselves.
Scan_Result Scan(Shared_Files& lib, const QString& folders, const QString& extensions = QStringLiteral("mp3"),
                 bool scan_all = false)
{
    Scan_Result out;
    Shared_Files::Scan_Options o;
    o.folders = folders;
    o.extensions = extensions;
    o.scan_all = scan_all;
    // Both callbacks write into the local result by reference, so they may only be called while
    // Scan_Files is running.
    o.error = [&](const QString& m) { out.errors << m; };
    o.progress = [&](const QString& l) { out.labels << l; };
    lib.Scan_Files(o);
    return out;
}

// Lists the names in library order with repeats kept. Callers sort the list when several files
// share a folder, because the order inside one folder is not something they want to depend on.
QStringList Names(const Shared_Files& lib)
{
    QStringList names;
    for (const auto& f : lib.Entries())
        names << f->File_Name;
    return names;
}

// The identifiers run 1 to N in library order, and both look-ups agree.
void Expect_Numbered(const Shared_Files& lib)
{
    // The last identifier given out equals the count, so the numbering has no gaps and nothing is
    // left over from an earlier scan.
    EXPECT_EQ(lib.Last_File_ID, lib.Count());
    for (int i = 1; i <= lib.Count(); ++i) {
        const Shared_File* f = lib.Item(i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ID, QString::number(i));
        // Compares pointers: the look-up by text must return the very entry that the look-up by
        // position returned, not another with equal fields.
        EXPECT_EQ(lib.Item(f->ID), f);
    }
    // Positions start at 1, so 0 and N + 1 are the nearest values outside the range, and both give
    // null.
    EXPECT_EQ(lib.Item(lib.Count() + 1), nullptr);
    EXPECT_EQ(lib.Item(0), nullptr);
    EXPECT_EQ(lib.Item(QStringLiteral("0")), nullptr);
}

} // namespace

TEST(Scan, EmptyFolderListGivesAnEmptyLibrary)
{
    Shared_Files lib;
    // An entry from before the scan, with 5 bytes to its name. The zero count, size and identifier
    // below show that a scan clears the library even when it has no folder to walk.
    lib.Add_Shared_File("old.mp3", "/x/old.mp3", 5);
    const Scan_Result r = Scan(lib, {});
    EXPECT_EQ(lib.Count(), 0);
    EXPECT_EQ(lib.Total_Files_Size, 0);
    EXPECT_EQ(lib.Last_File_ID, 0);
    EXPECT_TRUE(r.errors.isEmpty());
    ASSERT_FALSE(r.labels.isEmpty());
    EXPECT_EQ(r.labels.last(), "Files scanned: 0");
}

TEST(Scan, SubFoldersComeBeforeFilesAndOnlySharedExtensionsAreTaken)
{
    Tree t;
    // Only the text after the last dot counts as the extension, in any case: "Song.MP3" is taken,
    // while "Song.mp3.txt" is a txt file and README has no extension.
    t.File("Song.MP3", 10);
    t.File("Song.mp3.txt");
    t.File("README");
    t.File("empty.mp3", 0);
    t.File("sub/deep.mp3", 20);
    t.File("sub/inner/deeper.mp3", 30);
    Shared_Files lib;
    const Scan_Result r = Scan(lib, t.Path());
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();

    // Files in deeper folders get lower identifiers than the files beside them.
    ASSERT_EQ(lib.Count(), 4);
    EXPECT_EQ(lib.Item(1)->File_Name, "deeper.mp3");
    EXPECT_EQ(lib.Item(2)->File_Name, "deep.mp3");
    // The two files of the top folder may come in either order, so they are sorted before the
    // comparison. Capitals sort first, which puts "Song.MP3" ahead of "empty.mp3".
    QStringList top = {lib.Item(3)->File_Name, lib.Item(4)->File_Name};
    top.sort();
    EXPECT_EQ(top, (QStringList{"Song.MP3", "empty.mp3"}));
    Expect_Numbered(lib);
    // 10 + 0 + 20 + 30 bytes; the two files left out, 3 bytes each, are not counted.
    EXPECT_EQ(lib.Total_Files_Size, 60);
    EXPECT_EQ(r.labels.last(), "Files scanned: 4");

    const Shared_File* deeper = lib.Item(1);
    EXPECT_EQ(deeper->File_Path, t.Path("sub/inner/deeper.mp3"));
    EXPECT_EQ(deeper->File_Size, 30);
    EXPECT_EQ(deeper->Upper_Name.toString(), "DEEPER.MP3");
    // The upper-cased path covers the whole path, folders included, which is what a search in
    // paths needs.
    EXPECT_EQ(deeper->Upper_Path.toString(), t.Path("sub/inner/deeper.mp3").toUpper());
    for (const auto& f : lib.Entries()) {
        if (f->File_Name == "empty.mp3") {
            EXPECT_EQ(f->File_Size, 0); // a zero-byte file is shared too
        }
    }
}

TEST(Scan, ScanAllTakesFilesWithoutExtension)
{
    Tree t;
    t.File("README");
    t.File("a.doc");
    Shared_Files lib;
    // The extension list still says mp3, yet neither file has that extension: scan_all overrides
    // the list.
    Scan(lib, t.Path(), "mp3", true);
    QStringList names = Names(lib);
    names.sort();
    EXPECT_EQ(names, (QStringList{"README", "a.doc"}));
}

TEST(Scan, FolderThatCannotBeOpenedGivesOneMessageAndTheRestIsScanned)
{
    Tree t;
    t.File("one/a.mp3");
    t.File("two/b.mp3");
    t.File("plain.mp3");
    Shared_Files lib;
    // The list below holds two good folders, a missing one, a plain file and two empty entries.
    // The plain file has a shared extension but is named where a folder belongs, so it gives an
    // error and is not shared.
    const QString missing = t.Path("missing");
    // An empty entry (a stray ";") names no folder and is passed over.
    const Scan_Result r =
        Scan(lib, t.Path("one") + ";" + missing + ";;" + t.Path("plain.mp3") + ";" + t.Path("two") + ";");
    // Asserted, not just expected, because the next lines index the list. The messages come in the
    // order of the folder list.
    ASSERT_EQ(r.errors.size(), 2) << r.errors.join('\n').toStdString();
    EXPECT_EQ(r.errors[0], "Error scanning " + missing + " No such file or directory");
    EXPECT_EQ(r.errors[1], "Error scanning " + t.Path("plain.mp3") + " Not a directory");
    EXPECT_EQ(Names(lib), (QStringList{"a.mp3", "b.mp3"}));
}

TEST(Scan, UnreadableSubFolderIsSkippedWithAMessage)
{
    // The super-user can open a folder whatever its permission bits say, so the error this test
    // waits for would not occur.
    if (geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind the super-user";
    Tree t;
    t.File("locked/hidden.mp3");
    t.File("open/seen.mp3");
    t.File("top.mp3");
    // Takes away every permission, so the scan can see the folder's name in its parent but cannot
    // list its contents.
    ASSERT_TRUE(QFile::setPermissions(t.Path("locked"), QFileDevice::Permissions{}));
    Shared_Files lib;
    const Scan_Result r = Scan(lib, t.Path());
    // Given back before the first assertion that could leave the test, because the temp folder
    // cannot be emptied while this folder stays locked.
    QFile::setPermissions(t.Path("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors[0], "Error scanning " + t.Path("locked") + " Permission denied");
    QStringList names = Names(lib);
    names.sort();
    EXPECT_EQ(names, (QStringList{"seen.mp3", "top.mp3"}));
}

TEST(Scan, FolderListedTwiceOrWithItsParentYieldsEachFileAgain)
{
    Tree t;
    t.File("music/a.mp3");
    Shared_Files lib;
    // Each listed entry is walked on its own: the folder twice by name and once more through its
    // parent, which makes three entries for one file on disk, each with its own identifier.
    Scan(lib, t.Path("music") + ";" + t.Path("music") + ";" + t.Path());
    EXPECT_EQ(Names(lib), (QStringList{"a.mp3", "a.mp3", "a.mp3"}));
    Expect_Numbered(lib);
}

TEST(Scan, RescanStartsAgainAtOne)
{
    Tree t;
    t.File("a.mp3", 7);
    Shared_Files lib;
    Scan(lib, t.Path());
    t.File("b.mp3", 5);
    Scan(lib, t.Path());
    EXPECT_EQ(lib.Count(), 2);
    // 7 + 5. Had the second scan added to the first, the total would be 19 and the count 3.
    EXPECT_EQ(lib.Total_Files_Size, 12);
    Expect_Numbered(lib);
}

TEST(Scan, FilesAboveTheSignedThirtyTwoBitLimitAreLeftOut)
{
    Tree t;
    // 2147483647 is 2^31 - 1, the largest signed 32-bit value, and still fits; the next file is
    // one byte larger and is left out without affecting the total.
    t.File("fits.mp3", 2147483647);
    t.File("too_big.mp3", 2147483648LL);
    Shared_Files lib;
    Scan(lib, t.Path());
    EXPECT_EQ(Names(lib), (QStringList{"fits.mp3"}));
    EXPECT_EQ(lib.Total_Files_Size, 2147483647.0);
}

TEST(Scan, LinksAreFollowedOnlyInsideTheSharedFoldersAndOnce)
{
    Tree t;
    t.File("a/x.mp3");
    t.File("a/b/y.mp3");
    t.File("a/.hid/h.mp3");
    // QFile::link takes the target first and the new link's name second. This link and the next
    // lead back to a folder the walk is already inside, so following them blindly would go round
    // without end.
    ASSERT_TRUE(QFile::link(t.Path("a"), t.Path("a/b/up")));
    ASSERT_TRUE(QFile::link(t.Path("a/b"), t.Path("a/b/self")));
    // Two links to one folder that is also reached directly. Its y.mp3 is expected twice: once
    // from the folder itself and once through a single one of these links.
    ASSERT_TRUE(QFile::link(t.Path("a/b"), t.Path("a/again")));
    ASSERT_TRUE(QFile::link(t.Path("a/b"), t.Path("a/and_again")));
    // A link to a file within the shared folder is listed under the link's own name, "named.mp3",
    // though its File_Path is that of x.mp3.
    ASSERT_TRUE(QFile::link(t.Path("a/x.mp3"), t.Path("a/named.mp3")));
    // The link is visible but its target lies in a hidden folder, so it must not bring the hidden
    // file in.
    ASSERT_TRUE(QFile::link(t.Path("a/.hid/h.mp3"), t.Path("a/through_hidden.mp3")));
    // A link to itself resolves to no file. It is passed over without an error message.
    ASSERT_TRUE(QFile::link(t.Path("a/loop.mp3"), t.Path("a/loop.mp3")));
    t.File("elsewhere/z.mp3");
    t.File("elsewhere/secret.mp3");
    // This link and the two after it leave the shared folder, by folder, by absolute file path and
    // by relative path. The relative one is resolved from a/b, where the link lies, so two steps
    // up reach the root of the tree.
    ASSERT_TRUE(QFile::link(t.Path("elsewhere"), t.Path("a/other")));
    ASSERT_TRUE(QFile::link(t.Path("elsewhere/secret.mp3"), t.Path("a/b/secret.mp3")));
    ASSERT_TRUE(QFile::link("../../elsewhere/secret.mp3", t.Path("a/b/relative.mp3")));
    Shared_Files lib;
    const Scan_Result r = Scan(lib, t.Path("a"));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
    QStringList names = Names(lib);
    names.sort();
    // "again" and "and_again" lead to the same folder: it is walked through one of them.
    EXPECT_EQ(names, (QStringList{"named.mp3", "x.mp3", "y.mp3", "y.mp3"}));
    // The temp folder may itself lie behind a link, so its real path is worked out before it is
    // compared with the real paths in the library.
    const QString real_a = QFileInfo(t.Path("a")).canonicalFilePath();
    for (const auto& f : lib.Entries()) {
        // Served by a path that holds no link.
        EXPECT_EQ(QFileInfo(f->File_Path).canonicalFilePath(), f->File_Path);
        // The added slash keeps a neighbour whose name merely begins with the same letters from
        // passing as a file inside the folder.
        EXPECT_TRUE(f->File_Path.startsWith(real_a + '/')) << f->File_Path.toStdString();
    }
}

TEST(Scan, SharedFolderGivenThroughALinkIsWalkedByItsRealPath)
{
    Tree t;
    t.File("real/x.mp3");
    ASSERT_TRUE(QFile::link(t.Path("real"), t.Path("door")));
    Shared_Files lib;
    // Both entries lead to the same folder, one through a link and one through dot segments. Each
    // yields the file once, and both must end at the one real path.
    Scan(lib, t.Path("door") + ";" + t.Path("real/./../real"));
    ASSERT_EQ(lib.Count(), 2);
    const QString real = QFileInfo(t.Path("real/x.mp3")).canonicalFilePath();
    EXPECT_EQ(lib.Item(1)->File_Path, real);
    EXPECT_EQ(lib.Item(2)->File_Path, real);
}

TEST(Scan, HiddenEntriesAreLeftOutUnlessChosen)
{
    Tree t;
    t.File("song.mp3");
    t.File(".secret.mp3");
    // The files in these two folders have ordinary names; they are hidden only because a folder
    // above them starts with a dot.
    t.File(".ssh/id.mp3");
    t.File(".git/objects/pack.mp3");
    t.File("music/.hidden.mp3");
    t.File("music/seen.mp3");
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden shared" : "hidden left out");
        // A new library for each round, so that nothing from the round before can show up in the
        // names.
        Shared_Files lib;
        Shared_Files::Scan_Options o;
        o.folders = t.Path();
        o.extensions = QStringLiteral("mp3");
        o.include_hidden = hidden;
        lib.Scan_Files(o);
        QStringList names = Names(lib);
        names.sort();
        const QStringList expected =
            hidden ? QStringList{".hidden.mp3", ".secret.mp3", "id.mp3", "pack.mp3", "seen.mp3", "song.mp3"}
                   : QStringList{"seen.mp3", "song.mp3"};
        EXPECT_EQ(names, expected);
    }
}

TEST(Scan, PartialAndOwnFilesAndTheSettingsFolderAreNeverShared)
{
    Tree t;
    // Partial downloads in any case, the program's own files, and those same names with a further
    // dot and suffix. The list after it holds near misses: "quorvane.initial.txt" begins with
    // "quorvane.ini", but no dot follows it, so it is shared.
    const QStringList never = {
        "movie.avi.part",  "MOVIE.AVI.PART",      "quorvane.ini",     "quorvane.net",         "quorvane.lock",
        "quorvane.hashes", "quorvane.ini.Ab12Cd", "quorvane.net.XyZ", "quorvane.lock.rmlink", "quorvane.hashes.QwErTy"};
    const QStringList shared = {"movie.avi", "quorvane.initial.txt", "quorvane.networks", "part", "my.partial"};
    for (const QString& n : never + shared)
        t.File(n);
    t.File("settings/notes.txt");
    t.File("settings/deeper/kept.txt");
    // Has the same name as a file that is shared. Should this folder be scanned after all,
    // "movie.avi" would appear twice and the comparison would fail.
    t.File("downloads/movie.avi");
    Shared_Files lib;
    Shared_Files::Scan_Options o;
    o.folders = t.Path();
    // The refused extensions are listed on purpose, and scan_all is on as well, so a file can only
    // be missing because of the rules under test.
    o.extensions = QStringLiteral("part;ini;net;lock;hashes;txt");
    o.scan_all = true;
    // Three awkward spellings: one that resolves to "settings" only once ".." is worked out, one
    // with a trailing slash, and one folder that does not exist and must do no harm. Everything
    // below a private folder is left out too, as deeper/kept.txt shows.
    o.private_folders = {t.Path("settings/deeper/.."), t.Path("downloads/"), t.Path("not_there")};
    lib.Scan_Files(o);
    QStringList names = Names(lib);
    names.sort();
    QStringList expected = shared;
    expected.sort();
    EXPECT_EQ(names, expected);
}

TEST(Scan, ProgressLabelEndsWithTheCount)
{
    Tree t;
    for (int i = 0; i < 600; ++i)
        t.File(QStringLiteral("f%1.mp3").arg(i), 1);
    Shared_Files lib;
    const Scan_Result r = Scan(lib, t.Path());
    EXPECT_EQ(lib.Count(), 600);
    // Only the first and last labels are fixed; how often the count is reported in between is left
    // open.
    EXPECT_EQ(r.labels.last(), "Files scanned: 600");
    EXPECT_EQ(r.labels.first(), "Files scanned: 0");
}

TEST(SharedExtension, ComparedUpperCasedAndUntrimmed)
{
    struct Case {
        const char* extlist;
        const char* name;
        bool shared;
    };
    // An entry keeps its blanks, so " mp3" does not match "mp3". A name ending in a dot has an
    // empty extension, which matches only an empty entry such as the middle one of "mp3;;txt". A
    // name with no dot has no extension at all.
    const Case cases[] = {
        {"mp3", "Song.MP3", true},
        {"MP3", "song.mp3", true},
        {"mp3", "Song.mp3.txt", false},
        {"mp3;txt", "Song.mp3.txt", true},
        {"mp3", "README", false},
        {" mp3", "a.mp3", false},
        {"mp3;;txt", "name.", true},
        {"mp3;txt", "name.", false},
        {"mp3", "mp3", false},
        {"mp3", ".mp3", true},
        {"", "a.", true},
    };
    for (const Case& c : cases) {
        Shared_Files lib;
        // The list goes in as typed, without upper-casing, so Is_Shared_Extension has to level the
        // case of both sides. Splitting an empty text gives one empty entry, which is why "a." is
        // shared in the last case.
        lib.Share_Extensions = QString::fromLatin1(c.extlist).split(';');
        EXPECT_EQ(lib.Is_Shared_Extension(QString::fromLatin1(c.name)), c.shared) << c.extlist << " / " << c.name;
    }
}

TEST(Normalise, StepsInOrder)
{
    // Holds QString, because a C string would end at the NUL characters some of the queries
    // contain.
    struct Case {
        QString query, normalised;
    };
    // Order matters: "*", "/" and "\" become blanks first, then each pair of blanks becomes one in
    // a single pass, then NULs become blanks, then the ends are trimmed. So "a**b" shrinks to one
    // blank, two NULs stay two, and a NUL at the end is trimmed away.
    const Case cases[] = {
        {"beatles help", "beatles help"},
        {"a  b", "a b"},
        {"a   b", "a  b"},  // one pass: three blanks become two
        {"a    b", "a  b"}, // four become two
        {"a*b/c\\d", "a b c d"},
        {"a**b", "a b"},
        {" * / \\ ", ""},
        {"  song  ", "song"},
        {QStringLiteral("a") + QChar(0) + QChar(0) + "b", "a  b"}, // NULs become blanks after the folding
        {QStringLiteral("x") + QChar(0), "x"},
        {"\tx", "\tx"}, // only blanks are trimmed
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shared_Files::Normalise_Query(c.query), c.normalised) << c.query.toStdString();
}

TEST(Matching, EveryWordSomewhereInAnyCase)
{
    struct Case {
        const char* text;
        const char* query; // normalised
        bool match;
    };
    // Words are matched as pieces of the text in any order, so "AIRW" is found in "Stairway";
    // "ngmp" fails because a dot stands between "ng" and "mp". An empty query matches everything
    // here, so Search_Files has to deal with it before matching.
    const Case cases[] = {
        {"Help - The Beatles.mp3", "beatles help", true},
        {"Help - The Beatles.mp3", "beatles yellow", false},
        {"song.mp3", "mp3", true},
        {"song.mp3", "ngmp", false},
        {"ab", "abc", false},
        {"a-b", "a  b", true}, // the empty word occurs everywhere
        {"anything", "", true},
        {"Stairway", "AIRW", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shared_Files::Matches_Search(QString(c.text).toUpper(), c.query), c.match)
            << c.text << " / " << c.query;
}

TEST(SearchFiles, RecordsCarryIndexSizeAndNameInLibraryOrder)
{
    Shared_Files lib;
    // Eleven files that do not match come first, so the hits start at position 12 and the index in
    // each record is seen to be the library position, not the rank among the hits.
    for (int i = 1; i <= 11; ++i)
        lib.Add_Shared_File(QStringLiteral("other%1.txt").arg(i), "/x", 1);
    lib.Add_Shared_File("a b.mp3", "/music/a b.mp3", 3500);
    lib.Add_Shared_File("x;y b.mp3", "/music/x;y b.mp3", 1048576);
    lib.Add_Shared_File("ab.mp3", "/music/ab.mp3", 1);
    // Cleans to the words "B" and ".MP3", which all three mp3 names contain. The name stands last
    // in a record, so the ";" inside "x;y b.mp3" does no harm to a reader that cuts at the first
    // two.
    lib.Search_Files(" B*.MP3 ", 64, false);
    EXPECT_EQ(lib.Search_Results, (QStringList{"12;3500;a b.mp3", "13;1048576;x;y b.mp3", "14;1;ab.mp3"}));
    EXPECT_EQ(lib.Search_Results_FileName_Len, 7 + 9 + 6);

    // A query that cleans to nothing empties the results of the search before.
    lib.Search_Files("*/\\ ", 64, false);
    EXPECT_TRUE(lib.Search_Results.isEmpty());
    EXPECT_EQ(lib.Search_Results_FileName_Len, 0);
}

TEST(SearchFiles, StopsAtTheResultLimit)
{
    Shared_Files lib;
    // Each file's size equals its identifier, so the expected record needs one number in three
    // places: a limit of 64 ends with "64;64;song64.mp3".
    for (int i = 1; i <= 100; ++i)
        lib.Add_Shared_File(QStringLiteral("song%1.mp3").arg(i), "/x", i);
    struct Case {
        int limit, want;
    };
    // A limit above the library size returns all 100 files; zero and negative limits return none.
    for (const Case c : {Case{64, 64}, Case{255, 100}, Case{1, 1}, Case{0, 0}, Case{-3, 0}}) {
        lib.Search_Files("song", c.limit, false);
        ASSERT_EQ(lib.Search_Results.size(), c.want) << c.limit;
        if (c.want > 0) {
            EXPECT_EQ(lib.Search_Results.last(), QStringLiteral("%1;%1;song%1.mp3").arg(c.want));
        }
    }
}

TEST(SearchFiles, PathMatchingStillReturnsTheBareName)
{
    Shared_Files lib;
    lib.Add_Shared_File("track.mp3", "/home/me/Music/track.mp3", 10);
    lib.Add_Shared_File("other.mp3", "/home/me/docs/other.mp3", 10);
    // The word stands only in the folder part of the first path. The record still carries just the
    // file name, and the same search without paths finds nothing.
    lib.Search_Files("music", 64, true);
    EXPECT_EQ(lib.Search_Results, (QStringList{"1;10;track.mp3"}));
    lib.Search_Files("music", 64, false);
    EXPECT_TRUE(lib.Search_Results.isEmpty());
}

TEST(SearchFiles, ScannedLibraryIsFoundByWordsOfItsNames)
{
    Tree t;
    t.File("Rock/Help - The Beatles.mp3", 100);
    t.File("Rock/Yesterday.mp3", 200);
    Shared_Files lib;
    Scan(lib, t.Path());
    lib.Search_Files("beatles help", 64, false);
    ASSERT_EQ(lib.Search_Results.size(), 1);
    // The index is left out of the check, because the two files of the folder may be scanned in
    // either order.
    EXPECT_TRUE(lib.Search_Results[0].endsWith(";100;Help - The Beatles.mp3"));
    lib.Search_Files("rock", 64, true);
    EXPECT_EQ(lib.Search_Results.size(), 2);
}

// Beyond ASCII, names and queries compare in their canonical form: accents
// left out, case folded, compatibility forms taken apart.
TEST(SearchFiles, LettersBeyondAsciiCompareInCanonicalForm)
{
    Shared_Files lib;
    lib.Add_Shared_File(QStringLiteral("Café del Mar.mp3"), QStringLiteral("/m/Café del Mar.mp3"), 1);
    lib.Add_Shared_File(QStringLiteral("Straße.MP3"), QStringLiteral("/m/Straße.MP3"), 2);
    // The path differs from the name, so these hits can only come from the name. The name mixes
    // Cyrillic, accented Greek and full-width Latin letters.
    lib.Add_Shared_File(QStringLiteral("Привет Ελληνική ＡＢＣ.ogg"), QStringLiteral("/m/x.ogg"), 3);
    struct Case {
        QString query;
        QStringList want;
    };
    const QString cafe = QStringLiteral("1;1;Café del Mar.mp3");
    const QString strasse = QStringLiteral("2;2;Straße.MP3");
    const QString mixed = QStringLiteral("3;3;Привет Ελληνική ＡＢＣ.ogg");
    // Any accent on the same base letter matches, so "CAFÈ" finds "Café", and "ß" equals "ss" both
    // ways. The records still return the name as it was added.
    const Case cases[] = {
        {QStringLiteral("CAFÉ mar"), {cafe}},
        {QStringLiteral("cafe"), {cafe}},
        {QStringLiteral("CAFÈ"), {cafe}},
        {QStringLiteral("cafa"), {}},
        {QStringLiteral("straße"), {strasse}},
        {QStringLiteral("STRASSE"), {strasse}},
        {QStringLiteral("ПРИВЕТ ελληνικη"), {mixed}},
        {QStringLiteral("abc"), {mixed}},
        {QStringLiteral("ΕΛΛΗΝΙΚΉ"), {mixed}},
    };
    for (const Case& c : cases) {
        lib.Search_Files(c.query, 64, false);
        EXPECT_EQ(lib.Search_Results, c.want) << c.query.toStdString();
    }
}

// Plain ASCII queries are cut into words on a path of their own; whatever
// the query, the files found are those the matching rule names.
TEST(SearchFiles, EveryQueryFindsWhatTheMatchingRuleSays)
{
    const QStringList names = {
        QStringLiteral("Live at [Home] @ 9pm.mp3"),
        QStringLiteral("a`b{c}~d.ogg"),
        QStringLiteral("ZAP zip.txt"),
        QStringLiteral("back\\slash and star*.wav"),
        QStringLiteral("Ünïcode Ωmega.flac"),
    };
    Shared_Files lib;
    for (const QString& name : names)
        lib.Add_Shared_File(name, QStringLiteral("/share/Music/") + name, 1);
    // Chosen around the edges of word cutting: signs next to the letters in the ASCII table, where
    // "@" and "`" or "[" and "{" differ by the same single bit as the two cases of a letter, then
    // separators, NULs, queries of blanks only, and letters beyond ASCII.
    const QString queries[] = {
        QStringLiteral("home"),      QStringLiteral("[HOME]"),
        QStringLiteral("@ 9PM"),     QStringLiteral("A`B{C}~"),
        QStringLiteral("a@b"),       QStringLiteral("zap   ZIP"),
        QStringLiteral("zip*zap"),   QStringLiteral("slash\\back"),
        QStringLiteral("/star/"),    QStringLiteral("zap") + QChar(0) + QStringLiteral("zip"),
        QStringLiteral("  "),        QString(QChar(0)),
        QStringLiteral("music mp3"), QStringLiteral("ωmega"),
        QStringLiteral("ünï zap"),   QStringLiteral("UNICODE"),
        QStringLiteral("z"),         QStringLiteral("{c}"),
    };
    for (const bool scan_path : {false, true}) {
        for (const QString& query : queries) {
            // The expected records are built from Normalise_Query and Matches_Search, so this test
            // checks that Search_Files agrees with them, not that the rule itself is right.
            const QString rule = Shared_Files::Normalise_Query(query);
            QStringList want;
            for (int i = 0; i < names.size(); ++i) {
                const QString text = scan_path ? QStringLiteral("/share/Music/") + names[i] : names[i];
                // The check for an empty rule is needed because Matches_Search accepts every text
                // for an empty query, whereas a search for nothing finds nothing.
                if (!rule.isEmpty() && Shared_Files::Matches_Search(Canonical_Text(text).toUpper(), rule))
                    want << QStringLiteral("%1;1;%2").arg(i + 1).arg(names[i]);
            }
            lib.Search_Files(query, 64, scan_path);
            EXPECT_EQ(lib.Search_Results, want) << query.toStdString() << (scan_path ? " in paths" : "");
        }
    }
}

TEST(Library, KeysAreTheExactIdentifierTexts)
{
    Shared_Files lib;
    for (int i = 0; i < 12; ++i)
        lib.Add_Shared_File(QStringLiteral("f%1").arg(i), "/x", 0);
    // The names count from f0 and the identifiers from 1, so identifier 12 belongs to f11.
    EXPECT_EQ(lib.Item(QStringLiteral("12"))->File_Name, "f11");
    // The first five would all read as 1 to a lenient number parser, yet they are not the text "1"
    // and must find nothing. "13" is one past the end.
    for (const char* key : {"01", "+1", " 1", "1 ", "1.0", "13", "-1", "", "x"})
        EXPECT_EQ(lib.Item(QString::fromLatin1(key)), nullptr) << key;
}
