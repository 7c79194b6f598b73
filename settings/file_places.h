#pragma once
// Where the program keeps its settings and state files. A program folder the
// user can write to, or one that already holds quorvane.ini, is used as it is
// (the portable layout: copy the folder, keep the settings); an installed
// program keeps them in the user's configuration folder instead.
#include <QString>

namespace qv {

// What the choice depends on, gathered apart from the choice so that it can be
// tested without touching the file system or the environment.
struct Folder_Facts {
    QString program_folder;
    bool program_folder_writable = false;
    bool program_folder_has_settings = false; // quorvane.ini is there
    QString config_dir_option;                // --config-dir, empty when not given
    QString xdg_config_home;                  // $XDG_CONFIG_HOME as set, empty when unset
    QString home;
};

// The folder for quorvane.ini and quorvane.net. The engine keeps both files in
// one folder, so the state file goes with the settings, not to the data folder.
QString Choose_Settings_Folder(const Folder_Facts& facts);

// The facts of this process: its environment and the program folder as it is.
Folder_Facts Gather_Folder_Facts(const QString& program_folder, const QString& config_dir_option);

// On a first run (no settings file yet) the settings file is started with the
// download folder, so that downloads land where the user's other downloads
// do; the folder is made when missing. Nothing happens when the file exists
// or the folder is empty. False when the file could not be written.
bool Seed_First_Run_Settings(const QString& ini_path, const QString& download_folder);

} // namespace qv
