#pragma once
// The options: the settings file read and written, the state file, the
// options dialog's rules (what a box or button does at once) and the boxes
// that take effect when their button is pressed.
//
// Defined in settings/settings_file.cpp, settings/state_file.cpp and
// settings/options_rules.cpp.
#include <QString>

namespace qv {

class Servent;

class Options {
public:
    explicit Options(Servent& s) : S(s) {}
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    void Load_Settings();
    void Apply_Settings();
    void Save_Settings();
    void Save_State_File();
    void Load_State_File();
    void Set_Table_Columns();

    // Options-dialog rules.
    void cmd_Save_Path_Chosen(const QString& folder);
    void cmd_Add_Share_Folder_Chosen(const QString& folder);
    void cmd_Rescan_Click();
    void Set_chk_Path(bool on);
    // The main window's rules: the 0.6 box, closing to the tray, the view shown.
    void Set_chk_Connect06(bool on);
    void Set_Close_To_Tray(bool on);
    void Set_Current_View(int index);
    void Set_chk_Scan_All(bool on);
    void Set_chk_Share_Hidden(bool on);
    void Set_txt_Search_Num_To_Return(const QString& text);
    void Set_chk_ForceIP(bool on);
    void cmd_Update_Click();
    void Set_cmb_ConSpeed(int index);
    void Set_txt_ConSpeed(const QString& text);
    void cmd_Restore_Connects_Click();
    void cmd_Apply_New_Connects_Click();
    void Set_txt_MaxTTL(const QString& text);
    void Set_txt_MYTTL(const QString& text);
    void Set_txt_Host_Num(const QString& text);

    // Options-dialog boxes that take effect when their button is pressed.
    void Set_txt_SearchPath(const QString& text);
    void Set_txt_Ext(const QString& text);
    void Set_chk_Enable_Server(bool on);
    void Set_txt_ForcedIP(const QString& text);
    void Set_txt_Port(const QString& text);
    void Set_txt_Conn_Str(const QString& text);
    void Set_txt_Conn_OK_Str(const QString& text);
    // The skin file the window shows, and the folder the options dialog
    // lists skins from, kept for the next start.
    void Set_Skin(const QString& path);
    void Set_Skins_Folder(const QString& folder);

private:
    // A save that failed is told once; the saves after it try again quietly
    // until one succeeds.
    bool settings_save_failing_ = false;
    bool state_save_failing_ = false;
    void Save_Failed(bool& failing, const QString& what, const QString& path, const QString& why);

    Servent& S;
};

} // namespace qv
