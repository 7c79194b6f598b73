// Where the settings live: beside the program when it may write there or its
// settings are already there, else in the user's configuration folder; a
// folder named on the command line wins over both.
#include "settings/file_places.h"
#include "settings/mod_ini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;

TEST(FilePlaces, ChoiceOfTheSettingsFolder)
{
    struct Case {
        const char* name;
        bool writable;
        bool has_ini;
        const char* option;
        const char* xdg_config_home;
        const char* expected;
    };
    const Case cases[] = {
        {"writable program folder: portable", true, false, "", "", "/opt/qv"},
        {"writable program folder, XDG set: still portable", true, false, "", "/x/conf", "/opt/qv"},
        {"read-only program folder: the default configuration folder", false, false, "", "",
         "/home/u/.config/quorvane"},
        {"read-only program folder, XDG_CONFIG_HOME set", false, false, "", "/x/conf", "/x/conf/quorvane"},
        {"relative XDG_CONFIG_HOME is ignored", false, false, "", "conf", "/home/u/.config/quorvane"},
        {"read-only program folder holding quorvane.ini: portable", false, true, "", "/x/conf", "/opt/qv"},
        {"--config-dir wins over a portable folder", true, true, "/tmp/mine", "/x/conf", "/tmp/mine"},
        {"--config-dir wins over XDG", false, false, "/tmp/mine/", "/x/conf", "/tmp/mine"},
        {"--config-dir relative to the working folder", false, false, "rel/dir", "", "@cwd/rel/dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder_Facts f;
        f.program_folder = QStringLiteral("/opt/qv");
        f.program_folder_writable = c.writable;
        f.program_folder_has_settings = c.has_ini;
        f.config_dir_option = QString::fromUtf8(c.option);
        f.xdg_config_home = QString::fromUtf8(c.xdg_config_home);
        f.home = QStringLiteral("/home/u");
        QString expected = QString::fromUtf8(c.expected);
        expected.replace(QLatin1String("@cwd"), QDir::currentPath());
        EXPECT_EQ(Choose_Settings_Folder(f), expected);
    }
}

TEST(FilePlaces, GatheredFactsOfARealFolder)
{
    QTemporaryDir dir;
    Folder_Facts f = Gather_Folder_Facts(dir.path(), {});
    EXPECT_TRUE(f.program_folder_writable);
    EXPECT_FALSE(f.program_folder_has_settings);
    QFile ini(dir.filePath(QStringLiteral("quorvane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();
    f = Gather_Folder_Facts(dir.path(), {});
    EXPECT_TRUE(f.program_folder_has_settings);
    EXPECT_EQ(Choose_Settings_Folder(f), dir.path());
}

TEST(FilePlaces, FirstRunSeedsTheDownloadFolderOnly)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("quorvane.ini"));
    const QString downloads = dir.filePath(QStringLiteral("home/Downloads"));

    ASSERT_TRUE(Seed_First_Run_Settings(ini, downloads));
    EXPECT_EQ(Read_Ini_Value(QStringLiteral("Quorvane"), QStringLiteral("downloadpath"), ini, {}), downloads);
    EXPECT_TRUE(QDir(downloads).exists());

    // Later runs leave the user's choice alone, an empty one included.
    ASSERT_TRUE(Write_Ini_Value(QStringLiteral("Quorvane"), QStringLiteral("downloadpath"), {}, ini));
    ASSERT_TRUE(Seed_First_Run_Settings(ini, dir.filePath(QStringLiteral("elsewhere"))));
    EXPECT_EQ(Read_Ini_Value(QStringLiteral("Quorvane"), QStringLiteral("downloadpath"), ini, QStringLiteral("x")),
              QString());
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("elsewhere"))).exists());
}
