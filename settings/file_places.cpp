#include "settings/file_places.h"

#include "settings/mod_ini.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

QString Choose_Settings_Folder(const Folder_Facts& facts)
{
    if (!facts.config_dir_option.isEmpty())
        return QDir::cleanPath(QDir(facts.config_dir_option).absolutePath());
    if (facts.program_folder_has_settings || facts.program_folder_writable)
        return facts.program_folder;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules ask.
    const QString base = QDir::isAbsolutePath(facts.xdg_config_home)
                             ? facts.xdg_config_home
                             : QDir(facts.home).filePath(QStringLiteral(".config"));
    return QDir::cleanPath(QDir(base).filePath(QStringLiteral("quorvane")));
}

Folder_Facts Gather_Folder_Facts(const QString& program_folder, const QString& config_dir_option)
{
    Folder_Facts f;
    f.program_folder = program_folder;
    f.program_folder_writable = QFileInfo(program_folder).isWritable();
    f.program_folder_has_settings = QFileInfo::exists(QDir(program_folder).filePath(QStringLiteral("quorvane.ini")));
    f.config_dir_option = config_dir_option;
    f.xdg_config_home = qEnvironmentVariable("XDG_CONFIG_HOME");
    f.home = QDir::homePath();
    return f;
}

bool Seed_First_Run_Settings(const QString& ini_path, const QString& download_folder)
{
    if (download_folder.isEmpty() || QFileInfo::exists(ini_path))
        return true;
    QDir().mkpath(download_folder); // a download into a folder that is not there fails
    return Write_Ini_Value(QStringLiteral("Quorvane"), QStringLiteral("downloadpath"), download_folder, ini_path);
}

} // namespace qv
