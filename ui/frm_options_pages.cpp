// The options dialog's pages: every control at its pixel place, made once,
// when the dialog is first shown.
#include "ui/frm_options.h"

#include "engine/servent.h"
#include "settings/setting_keys.h"
#include "ui/tab_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <functional>

namespace qv {

namespace {

// One tab of the strip: the text on it, the key stored as its data, and its tool tip. The texts
// are read as Latin-1 when the tab is added, so other characters would come out wrong.
struct Tab_Entry {
    const char* caption;
    const char* key;
    const char* tip;
};

// The order is the tie between tab and page: tab n shows picOptions[n], and Build_Controls fills
// the pages in this same order. A row moved here must be moved there too, or a caption would stand
// over another page.
constexpr std::array<Tab_Entry, 7> Tabs = {{
    {"Downloads", "Group1", "This is where the files you download are save too."},
    {"Shared Files", "Group2", "These are the options for the files you share."},
    {"Your Connection", "Group3", "This is where you specify your connection details."},
    {"Skins", "Group4", "Change Skins Here!"},
    {"Spam", "Group5", "Spam Protection Options"},
    {"Private Network", "Group6", "Private Network Options"},
    {"Miscellaneous", "Group7", "Various Configuration Options"},
}};

// The text quotes the caption of cmd_Restore_Connects, so the two have to change together.
const QString Private_Warning = QStringLiteral(
    "NOTE: Do not adjust these settings unless you know what you are doing.  It can render your version unusable.  "
    "If you have done this, click the \"Restore Default Settings\" button.\n\n"
    "To create a private network, you and all your peers must change these entries to the SAME things.  Once you "
    "change these you will only be able to connect to others with the same settings and you will not accept "
    "connections from those who do not have the settings.");

// The place is counted from the parent's top left corner, and controls put in the frame count from
// the frame's corner in turn. The parent owns the new widget and deletes it, as with all the
// helpers here.
QGroupBox* Frame(QWidget* parent, const QString& title, int x, int y, int w, int h)
{
    auto* g = new QGroupBox(title, parent);
    g->setGeometry(x, y, w, h);
    return g;
}

// Made without a frame, which is how Fit_Texts knows a fixed text from a Value_Label. Text starts
// at the top left, so a wrapped text grows downwards within its place.
QLabel* Label(QWidget* parent, const QString& text, int x, int y, int w, int h, bool wrap = false)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    l->setWordWrap(wrap);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// A framed, centred label that shows a value.
QLabel* Value_Label(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, w, h);
    // The frame also makes Fit_Texts pass over this label: its value changes while the program
    // runs, so fitting the first text would say nothing about later ones.
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// OK is made here as well, so Enter in a text box does not hide the dialog through it.
QPushButton* Button(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, w, h);
    // Enter in a text box must not press a button of the dialog.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// The box starts empty; its text arrives with the Refresh at the end of Build_Controls.
QLineEdit* Box(QWidget* parent, const char* name, int x, int y, int w, int h, bool centred = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(x, y, w, h);
    if (centred)
        e->setAlignment(Qt::AlignCenter);
    return e;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h = 17)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(x, y, w, h);
    return c;
}

// The pages keep the pixel places of their controls whatever the desktop's
// font; a text that would not fit its place takes a slightly smaller font.
void Fit_Font(QWidget* w, const std::function<bool()>& fits)
{
    // The test comes before each step down, so a text that fits keeps its font. Starting from the
    // dialog's 11 pixels, a text too wide is set to 10 and tested again, then to 9, where the loop
    // ends without another test: a text too wide even at 9 stays so. The test has to measure the
    // widget itself, since it must see the font just set.
    for (int px = 10; px >= 9 && !fits(); --px) {
        QFont f = w->font();
        f.setPixelSize(px);
        w->setFont(f);
    }
}

// Fits the fixed texts that exist at the time of the call, so it has to run after all the pages
// are made. Buttons and text boxes keep the dialog's font.
void Fit_Texts(QWidget* dialog)
{
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
        // Framed labels show values, and an empty label has nothing to measure yet; both keep
        // their font.
        if (l->frameShape() != QFrame::NoFrame || l->text().isEmpty())
            continue;
        // A wrapped text is limited by its height at the given width, a single line by its width.
        if (l->wordWrap())
            Fit_Font(l, [l] { return l->heightForWidth(l->width()) <= l->height(); });
        else
            Fit_Font(l, [l] { return l->sizeHint().width() <= l->width(); });
    }
    // The size hint counts the box and its gap as well as the text.
    for (QCheckBox* c : dialog->findChildren<QCheckBox*>())
        Fit_Font(c, [c] { return c->sizeHint().width() <= c->width(); });
}

} // namespace

// Makes everything in a fixed order: the tab strip, the empty pages, their controls, the fonts,
// the connections, the first page and last the values. Each step leans on those before it. Calls
// after the first do nothing, so any method that needs a control can call it.
void frmOptions::Build_Controls()
{
    if (built_)
        return;
    // Set before the work and not after it: Show_Tab below calls this method again, and Refresh
    // and Rescan_Skins leave the controls alone while it is false.
    built_ = true;

    // The tab strip: the tabs in as many rows as they need over a panel that
    // frames the pages, so that all seven show at once.
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    tbsOptions = new Tab_Rows(this);
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    tbsOptions->setAccessibleName(QStringLiteral("Options pages"));
    // The strip gets its final width before its size hint is read below; the height of 20 is
    // provisional.
    tbsOptions->resize(393, 20);
    for (size_t n = 0; n < Tabs.size(); ++n) {
        const int i = tbsOptions->addTab(QLatin1String(Tabs[n].caption));
        tbsOptions->setTabToolTip(i, QLatin1String(Tabs[n].tip));
        tbsOptions->setTabData(i, QLatin1String(Tabs[n].key));
    }
    // The pages begin at 44 and the panel 6 pixels above them, at 38. That is also the most the
    // strip may take, as it has to fit between the dialog's top and the panel.
    const int panel_top = 44 - 6;
    const int bar_height = std::min(tbsOptions->sizeHint().height(), panel_top);
    // The strip hangs from the panel's top line and grows upwards: a height of 20 puts its top at
    // 38 - 20 + 1 = 19, a height of 38 at 1. The added 1 makes it overlap the panel by one pixel,
    // so it must lie above the panel, hence the raise below.
    tbsOptions->setGeometry(8, panel_top - bar_height + 1, 393, bar_height);
    // The height is 2 + 297 - 38 = 261, so the panel ends at 299, just above the OK button at 301.
    panel->setGeometry(8, panel_top, 393, 2 + 297 - panel_top);
    tbsOptions->raise();

    // The pages share one place inside the panel, from 44 to 296, and lie on top of each other
    // until Show_Tab leaves one of them visible.
    for (size_t n = 0; n < picOptions.size(); ++n) {
        auto* page = new QWidget(this);
        page->setObjectName(QStringLiteral("picOptions%1").arg(n));
        page->setGeometry(14, 44, 379, 252);
        picOptions[n] = page;
    }
    Build_Downloads_Page(picOptions[0]);
    Build_Shared_Files_Page(picOptions[1]);
    Build_Connection_Page(picOptions[2]);
    Build_Skins_Page(picOptions[3]);
    Build_Spam_Page(picOptions[4]);
    Build_Private_Network_Page(picOptions[5]);
    Build_Misc_Page(picOptions[6]);

    // The button belongs to the dialog and not to a page, so it stays in view whichever tab is
    // chosen.
    cmdOK = Button(this, "cmdOK", QStringLiteral("OK"), 328, 301, 73, 25);

    // Frames as the pages were drawn for: the caption stands on the frame's top line.
    setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; padding: 0 2px; }"));
    // A label or check box added after this call would not be fitted.
    Fit_Texts(this);

    // Comes after the pages, whose pointers it connects, and before Show_Tab, which relies on
    // currentChanged to switch pages when the strip has to move.
    Bind();
    // The search goes through all levels, so controls inside the frames are covered too. A key
    // goes to the control with the focus, and without the filter there the dialog might not see
    // Ctrl+Tab or Enter first. Widgets made later are not covered.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    Show_Tab(0);
    // The skin folder's listing taken while the controls did not exist yet.
    file_Skin->addItems(skin_files_);
    // With Build::Now nothing has been listed yet and both lists get no items; the Refresh below
    // then lists the folder. Rescan_Skins clears the lists before filling them, so a listing added
    // here is not doubled.
    lst_Skins->addItems(skin_folders_);
    Refresh();
}

// Save_Path has no text until Refresh brings the folder from the engine.
void frmOptions::Build_Downloads_Page(QWidget* page)
{
    QGroupBox* f = Frame(page, QStringLiteral("Downloads"), 6, 6, 367, 109);
    Label(f, QStringLiteral("Set the folder where your downloads are saved to."), 8, 20, 351, 17);
    cmd_Save_Path = Button(f, "cmd_Save_Path", QStringLiteral("Change Folder"), 8, 42, 97, 25);
    Label(f, QStringLiteral("Downloads:"), 8, 79, 60, 17);
    Save_Path = Value_Label(f, "Save_Path", QString(), 70, 78, 290, 17);
}

void frmOptions::Build_Shared_Files_Page(QWidget* page)
{
    QGroupBox* f = Frame(page, QStringLiteral("Shared Files "), 6, 6, 369, 119);
    cmd_Add_Share_Folder = Button(f, "cmd_Add_Share_Folder", QStringLiteral("Add Folder"), 10, 18, 81, 23);
    txt_SearchPath = Box(f, "txt_SearchPath", 98, 18, 261, 23);
    cmd_Rescan = Button(f, "cmd_Rescan", QStringLiteral("Rescan"), 10, 44, 81, 23);
    // The text is a placeholder: Refresh replaces all of it, words and number, with the engine's
    // text.
    lbl_Files_Scanned = Label(f, QStringLiteral("Files scanned: 0"), 98, 48, 261, 17);
    lbl_Files_Scanned->setObjectName(QStringLiteral("lbl_Files_Scanned"));
    chk_Path = Check(f, "chk_Path", QStringLiteral("Include pathnames in search results"), 10, 70, 349);

    // One sentence with the box standing in its gap of blanks.
    const QString sentence =
        QStringLiteral("Return no more than                results to others who search your files.");
    auto* l = Label(f, sentence, 8, 94, 361, 17);
    // The font has to be settled before the measuring below, or the box would be placed for
    // letters of another size.
    Fit_Font(l, [l] { return l->sizeHint().width() <= l->width(); });
    const QFontMetrics fm(l->font());
    const QString head = QStringLiteral("Return no more than");
    const int text_width = fm.horizontalAdvance(sentence) + 2;
    const int gap_start = fm.horizontalAdvance(head);
    // The blanks are measured as the 16 characters after the head, so the number must match the
    // blanks in the sentence.
    const int gap_width = fm.horizontalAdvance(sentence.mid(head.size(), 16));
    // The box stands at 114 when the text's first words leave room for it;
    // with a wider font the box moves right into the gap instead.
    const int label_x = std::clamp(114 + 37 / 2 - gap_start - gap_width / 2, 8, std::max(8, 369 - text_width));
    // The upper bound for label_x is at least 8 because std::clamp needs a range that is not
    // reversed; a text wider than 361 would make it so. The width is cut at the frame's edge, 369.
    l->setGeometry(label_x, 94, std::min(text_width, 369 - label_x), 17);
    // Centres the 37 pixel box on the gap. With the gap starting at 90 and 40 wide, label_x is 114
    // + 18 - 90 - 20 = 22, and the box lands at 22 + 90 + 20 - 18 = 114. With a wider font, say
    // 120 and 48, label_x would be -12 and is held at 8, so the box moves to 8 + 120 + 24 - 18 =
    // 134.
    const int box_x = label_x + gap_start + gap_width / 2 - 37 / 2;
    txt_Search_Num_To_Return = Box(f, "txt_Search_Num_To_Return", box_x, 92, 37, 19, true);
    txt_Search_Num_To_Return->raise();

    QGroupBox* e = Frame(page, QStringLiteral("Files with these extensions will be shared "), 6, 128, 369, 75);
    txt_Ext = new QPlainTextEdit(e);
    txt_Ext->setObjectName(QStringLiteral("txt_Ext"));
    txt_Ext->setGeometry(10, 16, 349, 22);
    // Without this, Tab would put a tab character into the list of extensions instead of moving to
    // the next control.
    txt_Ext->setTabChangesFocus(true);
    chk_Scan_All = Check(e, "chk_Scan_All", QStringLiteral("Include all files in specified directories"), 10, 39, 349);
    chk_Share_Hidden =
        Check(e, "chk_Share_Hidden", QStringLiteral("Include hidden files and folders (names beginning with \".\")"),
              10, 56, 349);

    QGroupBox* w = Frame(page, QStringLiteral("Web Interface"), 6, 206, 367, 43);
    chk_Enable_Server = Check(w, "chk_Enable_Server", QStringLiteral("Enabled"), 10, 20, 200);
}

void frmOptions::Build_Connection_Page(QWidget* page)
{
    QGroupBox* ip = Frame(page, QStringLiteral("Local IP (Do not enter your port here)"), 6, 6, 367, 97);
    Label(ip,
          QStringLiteral("If your are behind a firewall, using NAT or another form of internet connection sharing, "
                         "you may wish to set this to your external IP."),
          8, 16, 351, 45, true);
    chk_ForceIP = Check(ip, "chk_ForceIP", QStringLiteral("Force local IP to:"), 8, 64, 100, 21);
    // The address box starts at 110, or right after a check box text that needs more room.
    chk_ForceIP->resize(std::max(100, chk_ForceIP->sizeHint().width()), 21);
    // The right edge stays at 357 and the box gives up width. A check box 100 wide gives 8 + 100 +
    // 2 = 110 and a box of 247; one 130 wide gives 140 and 217.
    const int ip_x = std::max(110, chk_ForceIP->x() + chk_ForceIP->width() + 2);
    txt_ForcedIP = Box(ip, "txt_ForcedIP", ip_x, 64, 357 - ip_x, 21);

    QGroupBox* port = Frame(page, QStringLiteral("Listening Port:"), 6, 106, 367, 79);
    Label(port,
          QStringLiteral("This is the port you \"listen\" on for incoming connections. Set it to 0 to turn listening "
                         "off (you will receive no more incoming connections)."),
          8, 14, 351, 38, true);
    // Typing here only hands the text to the engine. Update or Enter runs Port_Update, for which
    // eventFilter knows the box by this pointer.
    txt_Port = Box(port, "txt_Port", 8, 52, 55, 21, true);
    cmd_Update = Button(port, "cmd_Update", QStringLiteral("Update"), 70, 52, 65, 21);
    lbl_Port = Label(port, QStringLiteral("Current port:"), 142, 56, 215, 17);
    lbl_Port->setObjectName(QStringLiteral("lbl_Port"));

    QGroupBox* speed = Frame(page, QStringLiteral("Connection speed"), 6, 188, 367, 61);
    cmb_ConSpeed = new QComboBox(speed);
    cmb_ConSpeed->setObjectName(QStringLiteral("cmb_ConSpeed"));
    cmb_ConSpeed->setGeometry(8, 18, 80, 21);
    // The row number is what the engine and the dialog exchange, in Set_cmb_ConSpeed and in
    // Refresh, so the rows must keep the order of Speed_List. The entry's value goes along as the
    // item's data.
    for (const Speed_Entry& entry : Speed_List)
        cmb_ConSpeed->addItem(QLatin1String(entry.caption), entry.value);
    Label(speed, QStringLiteral("Kbps"), 92, 21, 30, 17);
    txt_ConSpeed = Box(speed, "txt_ConSpeed", 124, 18, 70, 21);
    // Hidden at the start; Refresh shows or hides it as the engine's txt_ConSpeed_Visible says.
    txt_ConSpeed->hide();
    Label(speed, QStringLiteral("NOTE: Setting this to an incorrect value may decrease your performance."), 8, 42, 351,
          17);
}

void frmOptions::Build_Skins_Page(QWidget* page)
{
    QGroupBox* f = Frame(page, QStringLiteral("Skins"), 4, 6, 369, 241);
    cmd_Change_Skin = Button(f, "cmd_Change_Skin", QStringLiteral("Change Skin Folder"), 16, 22, 127, 25);
    cmd_Rescan_Skins = Button(f, "cmd_Rescan_Skins", QStringLiteral("Rescan"), 150, 22, 59, 25);
    // The sub-folder list stands behind the file list: it is kept up to date
    // but has no action of its own, so it is not shown.
    lst_Skins = new QListWidget(f);
    lst_Skins->setObjectName(QStringLiteral("lst_Skins"));
    lst_Skins->setGeometry(16, 58, 193, 175);
    lst_Skins->hide();
    file_Skin = new QListWidget(f);
    file_Skin->setObjectName(QStringLiteral("file_Skin"));
    // The items are bare file names. Skin_File_Clicked joins the clicked one to the shown folder,
    // so the text of an item must stay the name as listed.
    file_Skin->setGeometry(16, 58, 193, 175);
    Label(f,
          QStringLiteral("Each skin should be in its own sub-folder of the skin folder.  Just select a new one to load "
                         "it."),
          220, 58, 139, 110, true);
}

void frmOptions::Build_Spam_Page(QWidget* page)
{
    QGroupBox* f = Frame(page, QStringLiteral("Search Spam"), 6, 6, 367, 125);
    Label(f, QStringLiteral("Banned Searches"), 6, 18, 207, 17);
    lst_Banned_Msg = new QListWidget(f);
    lst_Banned_Msg->setObjectName(QStringLiteral("lst_Banned_Msg"));
    lst_Banned_Msg->setGeometry(6, 36, 207, 82);
    // The position in this array decides what a button does: Bind_Buttons removes for 0, adds for
    // 1 and clears for 2.
    const std::array<const char*, 3> captions = {"Remove", "Add", "Clear"};
    // The buttons stand at 36, 65 and 94, each 25 high with a gap of 4. All three have the same
    // object name, so a search by name finds them as a group and their captions tell them apart.
    for (int n = 0; n < 3; ++n)
        cmd_Spam[size_t(n)] = Button(f, "cmd_Spam", QLatin1String(captions[size_t(n)]), 216, 36 + 29 * n, 60, 25);
    auto* caption = Label(f, QStringLiteral("Searches Blocked"), 280, 14, 84, 17);
    // Label sets its text to the left; this caption is centred over the count below it.
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbl_Spam_Block = Value_Label(f, "lbl_Spam_Block", QStringLiteral("0"), 284, 32, 76, 21);
    lbl_Spam_Block->setToolTip(
        QStringLiteral("This is the total number of messages blocked by host and search combined"));

    QGroupBox* r = Frame(page, QStringLiteral("Search Results Spam"), 6, 134, 367, 109);
    chk_Ignore_VBS = Check(r, "chk_Ignore_VBS", QStringLiteral("Ignore .vbs files"), 10, 22, 349, 21);
    chk_Ignore_HTM = Check(r, "chk_Ignore_HTM", QStringLiteral("Ignore .htm/.html files"), 10, 48, 349, 21);
    chk_Ignore_FP =
        Check(r, "chk_Ignore_FP", QStringLiteral("Ignore www.*   *.com   *.net   *.org   *spam*   *flatplanet*"), 10,
              74, 349, 21);
}

void frmOptions::Build_Private_Network_Page(QWidget* page)
{
    QGroupBox* f = Frame(page, QStringLiteral("Private Network"), 6, 6, 367, 241);
    lbl_Private_Warning = Label(f, Private_Warning, 10, 16, 347, 118, true);
    lbl_Private_Warning->setObjectName(QStringLiteral("lbl_Private_Warning"));
    Label(f, QStringLiteral("Connection String  [max 20 characters]"), 64, 134, 145, 30, true);
    Label(f, QStringLiteral("Connection OK String [max 11 characters]"), 216, 134, 145, 30, true);
    txt_Conn_Str = Box(f, "txt_Conn_Str", 64, 164, 143, 19);
    // The limit comes from the length of the setting itself, and it cuts typed text as well as
    // text set by Refresh. The key has to be in the settings' table, as the result is used at
    // once. The caption above states its limit as fixed words and does not follow a change of that
    // length.
    txt_Conn_Str->setMaxLength(Fixed_Length(*Find_Setting_Key(u"connect_string")));
    txt_Conn_OK_Str = Box(f, "txt_Conn_OK_Str", 216, 164, 143, 19);
    txt_Conn_OK_Str->setMaxLength(Fixed_Length(*Find_Setting_Key(u"connect_OK_string")));
    Label(f, QStringLiteral("Current:"), 10, 187, 52, 17);
    // Empty until Refresh fills it, so Fit_Texts passes over it and it keeps the dialog's font. It
    // has a value of its own in the engine, apart from the text being typed in the box above.
    lbl_Conn_Str = Label(f, QString(), 64, 187, 143, 17);
    lbl_Conn_Str->setObjectName(QStringLiteral("lbl_Conn_Str"));
    lbl_Conn_OK_Str = Label(f, QString(), 216, 187, 143, 17);
    lbl_Conn_OK_Str->setObjectName(QStringLiteral("lbl_Conn_OK_Str"));
    cmd_Restore_Connects =
        Button(f, "cmd_Restore_Connects", QStringLiteral("Restore Default Settings"), 64, 208, 143, 25);
    cmd_Apply_New_Connects =
        Button(f, "cmd_Apply_New_Connects", QStringLiteral("Apply New Settings"), 216, 208, 143, 25);
}

// The three number boxes go through rules of the engine at every keystroke, so what stands in them
// after a key may differ from what was typed. The check box for closing takes its state from the
// settings.
void frmOptions::Build_Misc_Page(QWidget* page)
{
    QGroupBox* ttl = Frame(page, QStringLiteral("TTL settings - Defaults to 5"), 6, 6, 367, 71);
    ttl->setToolTip(
        QStringLiteral("These are the TTL settings for originating (My TTL) or forwarding (Max TTL) packets"));
    Label(ttl, QStringLiteral("Maximum TTL: "), 10, 21, 80, 17);
    txt_MaxTTL = Box(ttl, "txt_MaxTTL", 92, 19, 33, 19, true);
    txt_MaxTTL->setToolTip(QStringLiteral(
        "If any message you relay has a TTL higher than this, you will reduce it to this before forwarding it"));
    Label(ttl, QStringLiteral("My TTL:"), 150, 21, 50, 17);
    txt_MYTTL = Box(ttl, "txt_MYTTL", 200, 19, 33, 19, true);
    txt_MYTTL->setToolTip(QStringLiteral("This is the TTL used for all messages originating from you"));
    Label(ttl,
          QStringLiteral("TTL is Time To Live.  If you don't know what this means you probably shouldn't change "
                         "this."),
          10, 42, 351, 27, true);

    QGroupBox* hosts = Frame(page, QStringLiteral("Host Catcher"), 6, 86, 367, 45);
    Label(hosts, QStringLiteral("Number Displayed"), 10, 21, 100, 17);
    txt_Host_Num = Box(hosts, "txt_Host_Num", 112, 19, 45, 19, true);

    QGroupBox* window = Frame(page, QStringLiteral("Window"), 6, 140, 367, 45);
    chk_Close_To_Tray =
        Check(window, "chk_Close_To_Tray",
              QStringLiteral("Close to the tray: keep running until Exit in the tray menu"), 10, 19, 349);
    chk_Close_To_Tray->setToolTip(QStringLiteral(
        "The close button hides the window to the tray icon. Without a notification area it closes as usual."));
}

} // namespace qv
