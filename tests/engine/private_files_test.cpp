// The program's own files are its user's alone: the settings, the state file
// and the hash cache are 0600 whatever the umask, also when an older file was
// readable by others, and a settings folder the program makes is 0700.
#include "support/servent_fixture.h"

#include "core/private_files.h"
#include "library/hash_cache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qv;
using namespace qv::test;

namespace {

int Mode(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

struct Umask {
    mode_t old;
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
};

} // namespace

TEST(PrivateFiles, TheProgramsFilesAreTheOwnersOnly)
{
    const Umask loose(022);
    QTemporaryDir dir;
    Servent S(dir.path());
    S.options().Set_Table_Columns();
    // An older settings file that others could read.
    Write_All(S.files().Ini_Path(), "[Quorvane]\r\nclientid128=0123456789ABCDEF0123456789ABCDEF\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(S.files().Ini_Path()).constData(), 0644), 0);
    S.options().Load_Settings();
    S.options().Save_Settings();
    S.options().Save_State_File();
    ASSERT_TRUE(Hash_Cache().Save(S.files().Hash_Cache_Path()));
    for (const QString& path : {S.files().Ini_Path(), S.files().Net_Path(), S.files().Hash_Cache_Path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(Mode(path), 0600);
    }
    EXPECT_TRUE(Read_All(S.files().Ini_Path()).contains("clientid128=0123456789ABCDEF0123456789ABCDEF\r\n"));
    // Nothing else is left in the folder (no temporary file of a save).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(PrivateFiles, AFolderTheProgramMakesIsTheOwnersOnly)
{
    const Umask loose(022);
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath("config/quorvane");
    QString why;
    ASSERT_TRUE(Make_Private_Folder(folder, &why)) << why.toStdString();
    EXPECT_EQ(Mode(dir.filePath("config")), 0700);
    EXPECT_EQ(Mode(folder), 0700);
    EXPECT_EQ(Mode(dir.path()), 0755);        // a folder that was there keeps its mode
    EXPECT_TRUE(Make_Private_Folder(folder)); // there already

    // A regular file where a folder should be: no folder, and the reason.
    Write_All(dir.filePath("file"), "x");
    EXPECT_FALSE(Make_Private_Folder(dir.filePath("file/sub"), &why));
    EXPECT_EQ(why, "Not a directory");
}
