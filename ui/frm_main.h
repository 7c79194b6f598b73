#pragma once
// The main window: a frameless, skinned window holding every run-time table
// of the servent and the boxes in which several settings are edited in place.
// It shows one of six views at a time; a row of seven skinned buttons under
// the title bar chooses the view, the seventh opening the options dialog.
//
// The window only binds: it shows the engine's tables and control values and
// hands every user action to the engine operation that does the work.
//
// Views are built in ui/view_*.cpp, the size and place are kept in
// ui/frm_main_layout.cpp; this file's .cpp holds switching, keys, skinning,
// quitting and what start-up and shutdown ask of the window.
//
// The program builds a view's controls when it is first shown, so that
// start-up pays for one view; until then its pointers below are null. The
// engine's tables, sort states and column widths, the control values and
// the skin are read when the view is built, so a view built late looks as
// one built at once.
#include "engine/servent.h"
#include "ui/list_view.h"
#include "ui/mod_skin.h"
#include "ui/prompts_gui.h"
#include "ui/skinned_button.h"

#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSlider;

namespace qv {

class frm_Main : public QWidget, public Window_Hooks {
    Q_OBJECT
public:
    static constexpr int Built_In_Left = 10;
    static constexpr int Built_In_Top = 10;
    static constexpr int Built_In_Width = 542;
    static constexpr int Fixed_Height = 486;  // 7290 twips: the built-in and least height
    static constexpr int Hashing_Width = 190; // the hashing progress at the status line's right end
    static constexpr int Min_Width = 260;     // the left edge of lbl_Stats 1
    static constexpr int Twips_Per_Pixel = 15;

    // Every view with the window (what tests reaching into any view want),
    // or each view when first shown (the program).
    enum class View_Building { All_At_Once, When_First_Shown };

    // Attaches itself to the servent as its window and its prompts.
    explicit frm_Main(Servent& servent, View_Building building = View_Building::All_At_Once, QWidget* parent = nullptr);
    ~frm_Main() override;

    Servent& S;

    // ---- Window fields ----
    int Current_View = 1;   // 0 to 5, mirrored in S.C.Current_View
    int Current_Search = 0; // 0 to 2, mirrored in S.C.Current_Search
    Skin Skin_Pic;

    // ---- Always visible ----
    Skinned_Button* Butt_TitleBar = nullptr;
    std::array<Skinned_Button*, 3> Butt_Title{}; // help, minimize, close
    std::array<Skinned_Button*, 7> Butt_pic{};
    std::array<QLabel*, 2> lbl_Stats{};
    QLabel* lbl_Hashing = nullptr; // over the right end of the status line while files are hashed

    // ---- Connections view ----
    List_View* lv_Connections = nullptr;
    std::array<Skinned_Button*, 6> Butt_Host{};
    QLineEdit* txt_New_Connection = nullptr;
    QLineEdit* txt_KeepConUp = nullptr;
    QLineEdit* txt_Incoming_Max = nullptr;
    QCheckBox* chk_Sort = nullptr;
    QCheckBox* chk_Connect06 = nullptr;
    QLineEdit* txt_Bootstrap = nullptr;
    List_View* lv_Host_Catcher = nullptr;

    // ---- Uploads view ----
    List_View* lv_Upload = nullptr;
    std::array<Skinned_Button*, 2> Butt_Uploads{};
    QLineEdit* txt_MaxUL = nullptr;
    QCheckBox* chk_AutoClearUploads = nullptr;
    QSlider* sld_Throttle = nullptr;

    // ---- Downloads view ----
    List_View* lv_Download = nullptr;
    std::array<Skinned_Button*, 4> Butt_Downloads{};
    QCheckBox* chk_AutoClearDownload = nullptr;
    List_View* lv_Download_Queue = nullptr;
    QLineEdit* txt_MaxDL = nullptr;
    QMenu* mnuDownloadPop = nullptr; // Open, Open containing folder, Retry, Remove

    // ---- Search view: shared controls, then one set per slot ----
    std::array<QRadioButton*, 3> opt_Search{};
    QLineEdit* txt_Min_Speed = nullptr;
    std::array<QLineEdit*, 3> txt_Search{};
    std::array<Skinned_Button*, 3> Butt_Search{};
    std::array<Skinned_Button*, 3> Butt_Search_Stop{};
    std::array<QCheckBox*, 3> chk_Sort_Search{};
    std::array<List_View*, 3> lv_Search{};
    std::array<Skinned_Button*, 3> Butt_Download{};
    std::array<QLabel*, 3> lbl_Found{};
    QMenu* mnuSearchPop = nullptr; // "Search": acts on the list of its tag
    int mnuSearchPop_Tag = 0;

    // ---- Monitor view ----
    QCheckBox* chk_Monitor = nullptr;
    QCheckBox* chk_Hits = nullptr;
    QLineEdit* txt_Mon_Show = nullptr;
    List_View* lv_Monitor = nullptr;

    // ---- Statistics view ----
    std::array<QLabel*, 15> lbl_net_Inf{};
    QLabel* lbl_Version = nullptr;
    QLabel* lbl_Credits = nullptr;
    std::array<QLabel*, 2> lbl_Link{}; // the makers' web page, a mail to them
    static const QString Web_Page;
    static const QString Mail_Address;
    static const QString Bootstrap_Tip; // the bootstrap box's help, before what the entries gave

    // ---- Connection-view buttons ----
    // Set by a button's mouse-down when the right button went down; read and
    // cleared by its click, which runs the engine's action for that button.
    bool Right_Button = false;
    void Butt_Host_Click(int index);

    // ---- Views ----
    // 0 to 5 show that view; 6 opens the options dialog and changes nothing.
    void Butt_pic_Click(int index);
    void opt_Search_Click(int slot);
    void Visible_Connection_Controls(bool on) { Set_Visible(0, on); }
    void Visible_Upload_Controls(bool on) { Set_Visible(1, on); }
    void Visible_Download_Controls(bool on) { Set_Visible(2, on); }
    void Visible_Search_Controls(bool on) { Set_Visible(3, on); }
    void Visible_Monitor_Controls(bool on) { Set_Visible(4, on); }
    void Visible_Stats_Controls(bool on) { Set_Visible(5, on); }
    void Visible_Sub_Search_Controls(int slot, bool on);
    // Builds the view's controls, hidden, unless they are built already.
    void Build_View(int view);
    bool View_Built(int view) const { return view >= 0 && view < 6 && built_[size_t(view)]; }
    // Every table of the built views, in the order of the resize rule.
    QList<List_View*> Tables() const;

    // ---- Skin ----
    // Paints the whole window from Skin_Pic.
    void Apply_Skin();
    // Loads a picture file as the skin and paints the window with it; false,
    // changing nothing, when the file is no picture. On success the setting
    // `skin` takes the file's full path.
    bool Load_Skin_File(const QString& path);

    // Shows the engine's control values and labels (on Controls_Changed).
    void Refresh_From_Controls();

    // ---- Window_Hooks ----
    void Set_Title(const QString& title) override;
    void Set_Busy(bool on) override;
    void Let_Window_Events_Run() override;
    // In the status bar's first cell until the engine's next statistics.
    void Show_Progress(const QString& text) override;
    void Show_View(int index) override;
    void Load_Skin_At_Start() override;
    void Place_Window(const QString& main_pos) override;
    void Add_Tray_Icon() override { Q_EMIT Tray_Add_Requested(); }
    void Remove_Tray_Icon() override { Q_EMIT Tray_Remove_Requested(); }
    void Show_Window(bool minimized) override;
    void Hide_Window() override { hide(); }
    void Unload_Dialogs() override { Q_EMIT Unload_Dialogs_Requested(); }
    void Show_Status_Window(const QString& report) override { Q_EMIT Status_Window_Requested(report); }
    void Show_Options() override { Q_EMIT Options_Requested(); }
    QString Main_Pos(const QString& loaded) override;

    // ---- Quitting ----
    // The question asked before the program ends while transfers run; empty
    // when none runs.
    static QString Quit_Question(int downloads, int uploads);
    // Asks it; true to quit. Tests replace it.
    std::function<bool(const QString& question)> Confirm_Quit;

Q_SIGNALS:
    // Seams for the options dialog, the window chrome, the tray icon and the
    // socket status window.
    void Options_Requested();
    void Help_Requested();     // Butt_Title 0
    void Minimize_Requested(); // Butt_Title 1; by default the window minimizes
    void Close_Requested();    // Butt_Title 2; by default the window closes
    void Window_Minimized();   // the window became minimized (the tray hides it)
    void Tray_Add_Requested();
    void Tray_Remove_Requested();
    void Unload_Dialogs_Requested();
    void Status_Window_Requested(const QString& report);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Build_Chrome();
    void Build_Connections_View();
    void Build_Upload_View();
    void Build_Download_View();
    void Build_Download_Menu();
    void Build_Search_View();
    void Build_Monitor_View();
    void Build_Stats_View();

    // Builders: each control joins the view it is shown with (-1: always
    // visible, 0 to 5: a view, 10 + s: search slot s).
    QLabel* Make_Label(const QString& text, int x, int y, int group, bool heading = false);
    QLineEdit* Make_Box(int x, int y, int w, int h, int group, bool centred, const QString& tip = {});
    QCheckBox* Make_Check(const QString& text, int x, int y, int group, const QString& tip = {});
    Skinned_Button* Make_Button(const Skin_Rect& picture, int x, int y, int group, const QString& tip = {});
    List_View* Make_List(ListTable& table, bool sortable, int x, int y, int w, int h, int group,
                         const QString& tip = {});
    void Join(QWidget* w, int group);
    // Shrinks a label's or box's font until its text fits before the next control.
    static void Fit_Width(QWidget* w, int max_width);
    void Set_Visible(int view, bool on);
    void Refresh_View(int view);
    void Lay_Out_Width(int width);
    // Taller than the built-in height, the tables take the extra rows (two
    // tables of one view share them) and what stands below a table moves down.
    void Lay_Out_Height(int height);
    // Keeps the built-in place of each control not yet kept.
    void Remember_Places();
    void Show_Search_Menu(int slot, const QPoint& global_pos);

    // Each control's place at the built-in height, and the view or search slot it belongs to.
    struct Built_In_Place {
        QWidget* widget;
        QRect place;
        int group; // -1: always visible, 0 to 5: a view, 10 + s: search slot s
    };
    QList<Built_In_Place> places_;
    std::array<QList<QWidget*>, 6> view_controls_;
    std::array<QList<QWidget*>, 3> slot_controls_;
    QList<Skinned_Button*> buttons_;
    std::array<bool, 6> built_{};
    bool constructed_ = false; // a view built from here on is skinned, laid out and filled at once
    Gui_Prompts prompts_;
    bool busy_ = false;
    // The normal place of a window that Main_Pos started maximized, until it
    // is first un-maximized: a window shown maximized from the start has no
    // normal place of its own on every platform.
    QRect start_maximized_place_;
};

} // namespace qv
