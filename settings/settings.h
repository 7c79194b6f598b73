#pragma once
// The settings record: one field per key of the settings file. The keys, their
// defaults and ranges are in settings/setting_keys.h. Settings edited in a
// window control are read back from that control.
#include <QString>
#include <cstdint>

namespace qv {

struct Settings {
    Settings(); // every key's default, from the table of keys

    int32_t version = 0;
    int32_t keepupnet = 0;
    int32_t incomingnet = 0;
    int32_t srch_minspeed = 0;
    int32_t maxttl2 = 0;
    int32_t myttl2 = 0;
    int32_t maxdl = 0;
    int32_t maxul = 0;
    int32_t port = 0;
    int32_t conspeed = 0;
    int32_t searchmon = 0;
    int32_t searchmon_num = 0;
    QString databasepath;
    QString downloadpath;
    QString extlist;
    QString clientid128;
    int16_t force_IP = 0;
    QString forced_IP;
    QString Main_Pos;
    int16_t clear_dl = 0;
    int16_t clear_ul = 0;
    int32_t host_count = 0;
    int16_t web_interface_enabled = 0;
    QString search_sort;
    int16_t throttle = 0;
    QString skin_folder;
    QString skin;
    int16_t num_results = 0;
    int16_t ignore_vbs = 0;
    int16_t ignore_htm = 0;
    int16_t ignore_fp = 0;
    int16_t scan_path = 0;
    int16_t scan_all = 0;
    // Files and folders whose names begin with "." are shared too.
    int16_t share_hidden = 0;
    QString connect_string;
    QString connect_OK_string;
    int16_t sort_catcher = 0;
    int16_t show_hits = 0;
    int16_t SelectedWnd = 0;
    QString Search_LV;
    QString Conn_LV;
    QString Host_Catch_LV;
    QString Monitor_LV;
    QString Download_LV;
    QString Upload_LV;
    QString Download_Q_LV;
    // Outgoing peer connections open with the 0.6 hello (a host that answers
    // only the 0.4 one is remembered and dialled with that).
    int16_t connect06 = 1;
    // The close button and the window's close hide the window to the tray
    // (when there is one) instead of ending the program.
    int16_t close_to_tray = 0;
    // The user's bootstrap list: web host caches and host:port entries,
    // separated by blanks; empty unless the user fills it.
    QString bootstrap;
};

// Whether a folder is one of the shared folders (separated by ";") or lies
// inside one, the paths compared as the system resolves them, name by name.
bool Is_In_Shared_Folder(const QString& folder, const QString& shared_folders);
// The download-folder rule of the start-up and of the options dialog: a
// download folder in a shared folder would share partly downloaded files.
bool Is_Shared_Download_Folder(const QString& download, const QString& shared_folders);

constexpr int Connect_String_Length = 20;
constexpr int Connect_OK_String_Length = 11;

} // namespace qv
