#pragma once
// The options dialog "Configuration": seven pages of the settings that are not
// on the main window. Every control writes its value into the engine as the
// user edits it and the engine's rule runs at once; there is no cancel. The
// dialog is loaded hidden at start and only hidden again by OK or its close
// box, so it keeps its page and its values for the whole run.
#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class Servent;
class Tab_Rows;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    // Build::When_Shown leaves the pages' controls unmade until the dialog is
    // first shown or a page is asked for; the values live in the engine's
    // controls, so nothing is lost meanwhile and the controls start from them.
    enum class Build { Now, When_Shown };
    explicit frmOptions(Servent& S, QWidget* parent = nullptr, Build when = Build::Now);

    // Makes the pages' controls, once; the pointers below are null until then.
    void Build_Controls();
    bool Controls_Built() const { return built_; }
    void setVisible(bool visible) override;

    // Selects tab n (0 to 6) and shows its page; the other pages are hidden and disabled.
    void Show_Tab(int n);
    int Current_Tab() const;
    // Ctrl+Tab: the next tab, from the last back to the first.
    void Next_Tab();

    // Reads every control's value from the engine's controls.
    void Refresh();

    // The Skins page's folder (dir_Skin): lists its image files and sub-folders
    // and makes it the skin folder.
    void Set_Skin_Folder(const QString& folder);
    void Rescan_Skins();
    // A click on a file of file_Skin.
    void Skin_File_Clicked(const QString& name);

    // Loads a skin image and paints the window with it; false when the file is
    // no picture. Set by the main window.
    std::function<bool(const QString& path)> Load_Skin_File;
    // The folder dialog; tests replace it. Answers an empty text when cancelled.
    std::function<QString(const QString& title)> Choose_Folder;

    // When the program ends: close for good instead of hiding.
    void Unload();

    Tab_Rows* tbsOptions = nullptr;
    std::array<QWidget*, 7> picOptions{};
    QPushButton* cmdOK = nullptr;

    // Page 1.
    QPushButton* cmd_Save_Path = nullptr;
    QLabel* Save_Path = nullptr;
    // Page 2.
    QPushButton* cmd_Add_Share_Folder = nullptr;
    QLineEdit* txt_SearchPath = nullptr;
    QPushButton* cmd_Rescan = nullptr;
    QLabel* lbl_Files_Scanned = nullptr;
    QCheckBox* chk_Path = nullptr;
    QLineEdit* txt_Search_Num_To_Return = nullptr;
    QPlainTextEdit* txt_Ext = nullptr;
    QCheckBox* chk_Scan_All = nullptr;
    QCheckBox* chk_Share_Hidden = nullptr;
    QCheckBox* chk_Enable_Server = nullptr;
    // Page 3.
    QCheckBox* chk_ForceIP = nullptr;
    QLineEdit* txt_ForcedIP = nullptr;
    QLineEdit* txt_Port = nullptr;
    QPushButton* cmd_Update = nullptr;
    QLabel* lbl_Port = nullptr;
    QComboBox* cmb_ConSpeed = nullptr;
    QLineEdit* txt_ConSpeed = nullptr;
    // Page 4.
    QPushButton* cmd_Change_Skin = nullptr;
    QPushButton* cmd_Rescan_Skins = nullptr;
    QListWidget* file_Skin = nullptr;
    QListWidget* lst_Skins = nullptr;
    // Page 5.
    QListWidget* lst_Banned_Msg = nullptr;
    std::array<QPushButton*, 3> cmd_Spam{};
    QLabel* lbl_Spam_Block = nullptr;
    QCheckBox* chk_Ignore_VBS = nullptr;
    QCheckBox* chk_Ignore_HTM = nullptr;
    QCheckBox* chk_Ignore_FP = nullptr;
    // Page 6.
    QLabel* lbl_Private_Warning = nullptr;
    QLineEdit* txt_Conn_Str = nullptr;
    QLineEdit* txt_Conn_OK_Str = nullptr;
    QLabel* lbl_Conn_Str = nullptr;
    QLabel* lbl_Conn_OK_Str = nullptr;
    QPushButton* cmd_Restore_Connects = nullptr;
    QPushButton* cmd_Apply_New_Connects = nullptr;
    // Page 7.
    QLineEdit* txt_MaxTTL = nullptr;
    QLineEdit* txt_MYTTL = nullptr;
    QLineEdit* txt_Host_Num = nullptr;
    QCheckBox* chk_Close_To_Tray = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build_Downloads_Page(QWidget* page);
    void Build_Shared_Files_Page(QWidget* page);
    void Build_Connection_Page(QWidget* page);
    void Build_Skins_Page(QWidget* page);
    void Build_Spam_Page(QWidget* page);
    void Build_Private_Network_Page(QWidget* page);
    void Build_Misc_Page(QWidget* page);
    void Bind();
    void Bind_Text_Boxes();
    void Bind_Check_Boxes();
    void Bind_Buttons();
    void Bind_Lists();
    void Port_Update();
    QString Ask_Folder(const QString& title);

    Servent& S;
    QString shown_skin_folder_;
    // The folder's listing, kept for controls made after it was taken.
    QStringList skin_files_;
    QStringList skin_folders_;
    bool skin_folder_listed_ = false;
    bool built_ = false;
    bool unloading_ = false;
};

} // namespace qv
