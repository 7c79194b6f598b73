#pragma once
// The values that live in the window's boxes, labels and check boxes. The
// engine reads and writes them without widgets; the window shows them and
// writes a user's edits through the servent's setters, which run the same
// handler the edit runs.
#include <QString>
#include <QStringList>
#include <array>

namespace qv {

struct Controls {
    // Connections view.
    QString txt_New_Connection = QStringLiteral("127.0.0.1:6346");
    QString txt_KeepConUp;
    QString txt_Incoming_Max;
    bool chk_Sort = false;

    // Uploads view.
    QString txt_MaxUL;
    bool chk_AutoClearUploads = false;
    int sld_Throttle = 5;
    QString sld_Throttle_Tip;

    // Downloads view.
    bool chk_AutoClearDownload = false;
    QString txt_MaxDL;

    // Search view: three slots.
    QString txt_Min_Speed = QStringLiteral("0");
    std::array<QString, 3> txt_Search;
    std::array<QString, 3> txt_Search_Tag; // message ID of the slot's running search
    std::array<QString, 3> lbl_Found = {QStringLiteral("0 item(s) found..."), QStringLiteral("0 item(s) found..."),
                                        QStringLiteral("0 item(s) found...")};
    std::array<bool, 3> chk_Sort_Search = {false, false, false};

    // Monitor view.
    bool chk_Monitor = false;
    bool chk_Hits = false;
    QString txt_Mon_Show = QStringLiteral("30");

    // Statistics view and status line.
    std::array<QString, 15> lbl_net_Inf;
    std::array<QString, 2> lbl_Stats = {QStringLiteral(" ONLINE: 0 Hosts, 0 Files, 0 Mb"),
                                        QStringLiteral(" CONNECTIONS: 0 In, 0 Out, 0 Uploads, 0 Downloads")};
    QString lbl_Version;
    QString lbl_Credits;
    // "Hashing 120 of 4,000 files" while the shared files are hashed, else empty.
    QString lbl_Hashing;

    // Options dialog.
    QString Save_Path;
    QString txt_SearchPath;
    QString lbl_Files_Scanned = QStringLiteral("Files scanned: 0");
    bool chk_Path = false;
    QString txt_Search_Num_To_Return;
    QString txt_Ext;
    bool txt_Ext_Enabled = true;
    bool chk_Scan_All = false;
    bool chk_Share_Hidden = false;
    bool chk_Enable_Server = false;
    bool chk_ForceIP = false;
    QString txt_ForcedIP;
    bool txt_ForcedIP_Enabled = true;
    QString txt_Port;
    QString lbl_Port = QStringLiteral("Current port:");
    int cmb_ConSpeed = 0; // index into the speed list; 5 is "Other"
    QString txt_ConSpeed;
    bool txt_ConSpeed_Visible = false;
    QStringList lst_Banned_Msg;
    QString lbl_Spam_Block = QStringLiteral("0");
    bool chk_Ignore_VBS = false;
    bool chk_Ignore_HTM = false;
    bool chk_Ignore_FP = false;
    QString txt_Conn_Str;
    QString txt_Conn_OK_Str;
    QString lbl_Conn_Str;
    QString lbl_Conn_OK_Str;
    QString txt_MaxTTL;
    QString txt_MYTTL;
    QString txt_Host_Num;
    QString skin_file_folder; // the Skins page's folder (dir_Skin / file_Skin)

    // Window.
    QString Title;
    int Current_View = 1;
    int Current_Search = 0;
};

// The connection speed list of the options dialog: captions and values.
struct Speed_Entry {
    const char* caption;
    int value;
};
inline constexpr std::array<Speed_Entry, 6> Speed_List = {
    {{"56k", 28}, {"ISDN", 56}, {"Cable/DSL", 350}, {"T1", 1000}, {"T3", 3000}, {"Other", 0}}};

} // namespace qv
