#pragma once
// The settings record: one field per key of the settings file, each with its
// default. Settings edited in a window control are read back from that control.
#include <QString>
#include <cstdint>

namespace qv {

struct Settings {
    int32_t version = 0;
    int32_t keepupnet = 3;
    int32_t incomingnet = 3;
    int32_t srch_minspeed = 0;
    int32_t maxttl2 = 5;
    int32_t myttl2 = 5;
    int32_t maxdl = 1;
    int32_t maxul = 4;
    int32_t port = 6355;
    int32_t conspeed = 28;
    int32_t searchmon = 0;
    int32_t searchmon_num = 24;
    QString databasepath;
    QString downloadpath;
    QString extlist =
        QStringLiteral("txt;c;mp3;mp2;mp1;mpg;vqf;avi;mpeg;wav;mod;voc;it;xm;s3m;stm;wma;mov;asf;zip;rar");
    QString clientid128;
    int16_t force_IP = 0;
    QString forced_IP;
    QString Main_Pos = QStringLiteral("9840;10;10");
    int16_t clear_dl = 0;
    int16_t clear_ul = 0;
    int32_t host_count = 100;
    int16_t web_interface_enabled = 0;
    QString search_sort = QStringLiteral("0,0,0");
    int16_t throttle = 10;
    QString skin_folder; // default: the program's folder
    QString skin;
    int16_t num_results = 64;
    int16_t ignore_vbs = 1;
    int16_t ignore_htm = 1;
    int16_t ignore_fp = 1;
    int16_t scan_path = 0;
    int16_t scan_all = 0;
    QString connect_string = QStringLiteral("GNUTELLA CONNECT/0.4");
    QString connect_OK_string = QStringLiteral("GNUTELLA OK");
    int16_t sort_catcher = 0;
    int16_t show_hits = 0;
    int16_t SelectedWnd = 1;
    QString Search_LV = QStringLiteral("192;60;97;79;94");
    QString Conn_LV = QStringLiteral("170;64;172;50;42");
    QString Host_Catch_LV = QStringLiteral("170;53;64;42;50;42");
    QString Monitor_LV = QStringLiteral("174;219;102");
    QString Download_LV = QStringLiteral("197;140;164;115;52");
    QString Upload_LV = QStringLiteral("143;114;121;83;62");
    QString Download_Q_LV = QStringLiteral("170;140;180");
};

// The download-folder rule of the start-up and of the options dialog: a
// download folder whose path contains, as case-sensitive text, one of the
// shared folders (separated by ";") would share partly downloaded files.
bool Is_Shared_Download_Folder(const QString& download, const QString& shared_folders);

constexpr int Connect_String_Length = 20;
constexpr int Connect_OK_String_Length = 11;

} // namespace qv
