/*
 * Joins the controls of the options dialog to the engine and keeps the two in step. A user's edit
 * goes to a rule of the engine, and Refresh then copies the engine's values back into the
 * controls, so a value the rule changed shows at once. The controls may not exist yet: the page
 * methods make them first, while Refresh stops early as long as built_ is false. The skin folder
 * is listed even before that, and the listing is kept in members for the controls made later.
 * Handlers listen to signals of user action, or Refresh blocks the signal, so its writes do not
 * start the handlers again.
 */
#include "ui/frm_options.h"

#include "engine/servent.h"
#include "ui/tab_rows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>
#include <functional>

namespace qv {

namespace {

// Writes only a text that differs. Refresh runs after a keystroke in many boxes, and setText would
// put the cursor at the end and drop the selection even when the text is the same.
void Show_Text(QLineEdit* e, const QString& text)
{
    if (e->text() != text) {
        const QSignalBlocker block(e);
        e->setText(text);
    }
}

void Show_Text(QLabel* l, const QString& text)
{
    if (l->text() != text)
        l->setText(text);
}

// setChecked sends toggled when the state changes; the block keeps a state that comes from the
// engine from being reported as a change.
void Show_Check(QCheckBox* c, bool on)
{
    if (c->isChecked() != on) {
        const QSignalBlocker block(c);
        c->setChecked(on);
    }
}

// The texts in row order, so that Refresh can compare the whole list with the engine's in one
// step.
QStringList Items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

// With Build::Now the controls are made here and filled by the Refresh that ends Build_Controls.
// Otherwise Refresh alone runs, and with built_ still false it goes no further than listing the
// skin folder.
frmOptions::frmOptions(Servent& S, QWidget* parent, Build when)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      S(S)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Configuration"));
    setFixedSize(408, 328);
    setModal(false);
    // The pages are laid out in pixels; a pixel-sized font keeps the texts inside their places.
    QFont f = font();
    f.setPixelSize(11);
    f.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                   QStringLiteral("Arial Narrow"), f.family()});
    setFont(f);

    Choose_Folder = [this](const QString& title) {
        return QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly);
    };
    // A stand-by check that tells whether Qt can read the file as a picture, without painting
    // anything; it serves until another function is put in its place.
    Load_Skin_File = [](const QString& path) { return QImageReader(path).canRead(); };
    connect(&S, &Servent::Controls_Changed, this, &frmOptions::Refresh);
    // Every key typed anywhere in the dialog passes the dialog's own handler first.
    installEventFilter(this);

    // Centred on the screen when it loads; it keeps its place when hidden and shown.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    if (when == Build::Now)
        Build_Controls();
    else
        Refresh();
}

// show() and hide() both pass through here. The pages are made before the base call because Qt
// leaves a child hidden when it is added to a parent already on screen. On later shows
// Build_Controls returns at once.
void frmOptions::setVisible(bool visible)
{
    if (visible)
        Build_Controls();
    QDialog::setVisible(visible);
}

// Needs every control made, since it connects through their pointers. It must run just once, from
// Build_Controls: a second run would connect each handler again and carry out every edit twice.
void frmOptions::Bind()
{
    connect(tbsOptions, &Tab_Rows::currentChanged, this, [this](int n) { Show_Tab(n); });
    connect(cmdOK, &QPushButton::clicked, this, &QWidget::hide);
    Bind_Text_Boxes();
    Bind_Check_Boxes();
    Bind_Buttons();
    Bind_Lists();
}

// Each handler runs the engine's rule, then shows what the rule left in the
// controls. A box without a rule of its own only hands its text to the engine,
// which reads it when it needs it.
void frmOptions::Bind_Text_Boxes()
{
    // Rules are called through plain lambdas: ASan reports a read outside the
    // frame when GCC calls a member-function pointer kept inside a connected lambda.
    using Rule = std::function<void(const QString&)>;
    // These rules may change what the user typed or other values with it, so Refresh follows each
    // of them. textEdited is sent for the user's typing and not for setText, so the Refresh does
    // not call the rule again.
    const std::pair<QLineEdit*, Rule> ruled[] = {
        {txt_Search_Num_To_Return, [this](const QString& t) { S.options().Set_txt_Search_Num_To_Return(t); }},
        {txt_ConSpeed, [this](const QString& t) { S.options().Set_txt_ConSpeed(t); }},
        {txt_MaxTTL, [this](const QString& t) { S.options().Set_txt_MaxTTL(t); }},
        {txt_MYTTL, [this](const QString& t) { S.options().Set_txt_MYTTL(t); }},
        {txt_Host_Num, [this](const QString& t) { S.options().Set_txt_Host_Num(t); }},
    };
    for (const auto& entry : ruled) {
        auto* box = entry.first;
        // The rule is copied into the lambda because the array is gone when this method returns,
        // while the connection lasts as long as the dialog.
        const auto rule = entry.second;
        connect(box, &QLineEdit::textEdited, this, [this, rule](const QString& t) {
            rule(t);
            Refresh();
        });
    }

    const std::pair<QLineEdit*, Rule> held[] = {
        {txt_SearchPath, [this](const QString& t) { S.options().Set_txt_SearchPath(t); }},
        {txt_ForcedIP, [this](const QString& t) { S.options().Set_txt_ForcedIP(t); }},
        {txt_Port, [this](const QString& t) { S.options().Set_txt_Port(t); }},
        {txt_Conn_Str, [this](const QString& t) { S.options().Set_txt_Conn_Str(t); }},
        {txt_Conn_OK_Str, [this](const QString& t) { S.options().Set_txt_Conn_OK_Str(t); }},
    };
    for (const auto& entry : held) {
        auto* box = entry.first;
        const auto rule = entry.second;
        connect(box, &QLineEdit::textEdited, this, [rule](const QString& t) { rule(t); });
    }
    // QPlainTextEdit has no signal for user edits alone. textChanged also comes from setPlainText,
    // which is why Refresh blocks this box's signals while it writes.
    connect(txt_Ext, &QPlainTextEdit::textChanged, this, [this] { S.options().Set_txt_Ext(txt_Ext->toPlainText()); });
}

void frmOptions::Bind_Check_Boxes()
{
    // clicked is sent when the user toggles a box, not by setChecked, so Refresh can set the boxes
    // without running these rules.
    const std::pair<QCheckBox*, std::function<void(bool)>> ruled[] = {
        {chk_Path, [this](bool on) { S.options().Set_chk_Path(on); }},
        {chk_Scan_All, [this](bool on) { S.options().Set_chk_Scan_All(on); }},
        {chk_Share_Hidden, [this](bool on) { S.options().Set_chk_Share_Hidden(on); }},
        {chk_Ignore_VBS, [this](bool on) { S.searches().Set_chk_Ignore(Searches::Ignored_Kind::Vbs, on); }},
        {chk_Ignore_HTM, [this](bool on) { S.searches().Set_chk_Ignore(Searches::Ignored_Kind::Htm, on); }},
        {chk_Ignore_FP, [this](bool on) { S.searches().Set_chk_Ignore(Searches::Ignored_Kind::Fp, on); }},
        // The address typed last is the one tested.
        {chk_ForceIP,
         [this](bool on) {
             S.options().Set_txt_ForcedIP(txt_ForcedIP->text());
             S.options().Set_chk_ForceIP(on);
         }},
    };
    for (const auto& entry : ruled) {
        auto* box = entry.first;
        const auto rule = entry.second;
        connect(box, &QCheckBox::clicked, this, [this, rule](bool on) {
            rule(on);
            Refresh();
        });
    }
    connect(chk_Enable_Server, &QCheckBox::clicked, this, [this](bool on) { S.options().Set_chk_Enable_Server(on); });
    connect(chk_Close_To_Tray, &QCheckBox::clicked, this, [this](bool on) { S.options().Set_Close_To_Tray(on); });
}

void frmOptions::Bind_Buttons()
{
    // Turns an action on a folder into a click handler that asks for the folder first. A cancelled
    // dialog gives an empty text and the action is skipped. The action is captured by value since
    // the handler outlives this call.
    const auto folder_then = [this](std::function<void(const QString&)> chosen) {
        return [this, chosen] {
            const QString folder = Ask_Folder(QStringLiteral("Select a folder:"));
            if (!folder.isEmpty())
                chosen(folder);
        };
    };
    const std::pair<QPushButton*, std::function<void()>> ruled[] = {
        {cmd_Save_Path, folder_then([this](const QString& f) { S.options().cmd_Save_Path_Chosen(f); })},
        {cmd_Add_Share_Folder, folder_then([this](const QString& f) { S.options().cmd_Add_Share_Folder_Chosen(f); })},
        {cmd_Rescan, [this] { S.options().cmd_Rescan_Click(); }},
        {cmd_Restore_Connects, [this] { S.options().cmd_Restore_Connects_Click(); }},
        // The strings typed last are the ones applied.
        {cmd_Apply_New_Connects,
         [this] {
             S.options().Set_txt_Conn_Str(txt_Conn_Str->text());
             S.options().Set_txt_Conn_OK_Str(txt_Conn_OK_Str->text());
             S.options().cmd_Apply_New_Connects_Click();
         }},
    };
    for (const auto& entry : ruled) {
        auto* button = entry.first;
        const auto rule = entry.second;
        connect(button, &QPushButton::clicked, this, [this, rule] {
            rule();
            Refresh();
        });
    }
    for (int n = 0; n < 3; ++n)
        connect(cmd_Spam[size_t(n)], &QPushButton::clicked, this, [this, n] {
            // A row can be current without being selected, because Refresh restores the current
            // row with NoUpdate. Testing the selection makes Remove act on a row the user sees
            // marked; -1 stands for none.
            const int row = lst_Banned_Msg->selectedItems().isEmpty() ? -1 : lst_Banned_Msg->currentRow();
            // The numbers follow the captions given in Build_Spam_Page: 0 is Remove, 1 is Add, 2
            // is Clear.
            switch (n) {
            case 0: S.searches().Remove_Banned_Search(row); break;
            case 1: S.searches().Add_Banned_Search(); break;
            default: S.searches().Clear_Banned_Searches(); break;
            }
            Refresh();
        });
    connect(cmd_Update, &QPushButton::clicked, this, [this] { Port_Update(); });
    connect(cmd_Change_Skin, &QPushButton::clicked, this, [this] {
        const QString folder = Ask_Folder(QStringLiteral("Select your skins folder:"));
        if (!folder.isEmpty())
            Set_Skin_Folder(folder);
    });
    connect(cmd_Rescan_Skins, &QPushButton::clicked, this, &frmOptions::Rescan_Skins);
}

void frmOptions::Bind_Lists()
{
    // activated is sent for a choice made by the user, not for setCurrentIndex, so Refresh can
    // move the box without calling the rule.
    connect(cmb_ConSpeed, &QComboBox::activated, this, [this](int i) {
        S.options().Set_cmb_ConSpeed(i);
        Refresh();
    });
    connect(file_Skin, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Skin_File_Clicked(item->text()); });
}

// Works in two parts: the skin folder, which needs no controls, and then the values of all the
// pages. It runs on every Controls_Changed and after most edits, so the helpers write only what
// differs.
void frmOptions::Refresh()
{
    const Controls& C = S.C;
    // The folder held in the engine's controls goes before the saved one; the saved one counts
    // while the first is empty.
    const QString skin_folder = C.skin_file_folder.isEmpty() ? S.settings.skin_folder : C.skin_file_folder;
    // Listing reads the disk, so it is done for a new folder only. The flag covers the first call,
    // when an empty folder name would equal the empty shown_skin_folder_ and the listing would
    // seem done.
    if (!skin_folder_listed_ || skin_folder != shown_skin_folder_) {
        shown_skin_folder_ = skin_folder;
        Rescan_Skins();
    }
    // The other values are read from the engine when the controls are made.
    if (!built_)
        return;

    Show_Text(Save_Path, C.Save_Path);

    Show_Text(txt_SearchPath, C.txt_SearchPath);
    Show_Text(lbl_Files_Scanned, C.lbl_Files_Scanned);
    Show_Check(chk_Path, C.chk_Path);
    Show_Text(txt_Search_Num_To_Return, C.txt_Search_Num_To_Return);
    // Compared first because setPlainText resets the cursor and the undo history, which would
    // disturb typing in the box.
    if (txt_Ext->toPlainText() != C.txt_Ext) {
        const QSignalBlocker block(txt_Ext);
        txt_Ext->setPlainText(C.txt_Ext);
    }
    txt_Ext->setEnabled(C.txt_Ext_Enabled);
    Show_Check(chk_Scan_All, C.chk_Scan_All);
    Show_Check(chk_Share_Hidden, C.chk_Share_Hidden);
    Show_Check(chk_Enable_Server, C.chk_Enable_Server);

    Show_Check(chk_ForceIP, C.chk_ForceIP);
    Show_Text(txt_ForcedIP, C.txt_ForcedIP);
    txt_ForcedIP->setEnabled(C.txt_ForcedIP_Enabled);
    Show_Text(txt_Port, C.txt_Port);
    Show_Text(lbl_Port, C.lbl_Port);
    // An index outside the list leaves the box as it was, where setCurrentIndex would otherwise
    // clear the choice.
    if (C.cmb_ConSpeed >= 0 && C.cmb_ConSpeed < cmb_ConSpeed->count() &&
        cmb_ConSpeed->currentIndex() != C.cmb_ConSpeed) {
        const QSignalBlocker block(cmb_ConSpeed);
        cmb_ConSpeed->setCurrentIndex(C.cmb_ConSpeed);
    }
    Show_Text(txt_ConSpeed, C.txt_ConSpeed);
    txt_ConSpeed->setVisible(C.txt_ConSpeed_Visible);

    if (Items(lst_Banned_Msg) != C.lst_Banned_Msg) {
        // Refilling loses the current row, so its number is kept and set again if it still exists.
        // With four entries and row 3 current, one removal leaves a count of 3, and row 3 is not
        // restored.
        const int row = lst_Banned_Msg->currentRow();
        lst_Banned_Msg->clear();
        lst_Banned_Msg->addItems(C.lst_Banned_Msg);
        if (row >= 0 && row < lst_Banned_Msg->count())
            lst_Banned_Msg->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    }
    Show_Text(lbl_Spam_Block, C.lbl_Spam_Block);
    Show_Check(chk_Ignore_VBS, C.chk_Ignore_VBS);
    Show_Check(chk_Ignore_HTM, C.chk_Ignore_HTM);
    Show_Check(chk_Ignore_FP, C.chk_Ignore_FP);

    Show_Text(txt_Conn_Str, C.txt_Conn_Str);
    Show_Text(txt_Conn_OK_Str, C.txt_Conn_OK_Str);
    Show_Text(lbl_Conn_Str, C.lbl_Conn_Str);
    Show_Text(lbl_Conn_OK_Str, C.lbl_Conn_OK_Str);

    Show_Text(txt_MaxTTL, C.txt_MaxTTL);
    Show_Text(txt_MYTTL, C.txt_MYTTL);
    Show_Text(txt_Host_Num, C.txt_Host_Num);
    // This value is read from the settings and not from the engine's controls; any number but 0
    // shows as checked.
    Show_Check(chk_Close_To_Tray, S.settings.close_to_tray != 0);
}

// Works in two passes when the page changes. The first moves the tab strip and leaves;
// currentChanged then calls this method again with n already current, and that pass switches the
// pages. So a click on a tab and a call from code end in the same loop. A number outside the pages
// changes nothing.
void frmOptions::Show_Tab(int n)
{
    Build_Controls();
    if (n < 0 || n >= int(picOptions.size()))
        return;
    if (tbsOptions->currentIndex() != n) {
        tbsOptions->setCurrentIndex(n); // comes back here through currentChanged
        return;
    }
    for (size_t i = 0; i < picOptions.size(); ++i) {
        const bool on = int(i) == n;
        picOptions[i]->setEnabled(on);
        picOptions[i]->setVisible(on);
    }
}

int frmOptions::Current_Tab() const
{
    // Until the controls are made, the first page is the one shown.
    return tbsOptions ? tbsOptions->currentIndex() : 0;
}

// The controls come first because tbsOptions is null until they are made. The remainder wraps the
// count: from tab 6 of seven, (6 + 1) % 7 gives 0.
void frmOptions::Next_Tab()
{
    Build_Controls();
    Show_Tab((Current_Tab() + 1) % tbsOptions->count());
}

// Shared by the Update button and Enter in the port box. The box's text is handed over before the
// update, so that the engine works on the port now shown; Refresh then shows the outcome.
void frmOptions::Port_Update()
{
    Build_Controls();
    S.options().Set_txt_Port(txt_Port->text());
    S.options().cmd_Update_Click();
    Refresh();
}

// With no folder dialog set the answer is empty, which the callers treat as cancelled.
QString frmOptions::Ask_Folder(const QString& title)
{
    return Choose_Folder ? Choose_Folder(title) : QString();
}

// The shown name is changed along with the engine's, so that a Refresh finding the same folder
// does not list it a second time.
void frmOptions::Set_Skin_Folder(const QString& folder)
{
    S.options().Set_Skins_Folder(folder);
    shown_skin_folder_ = folder;
    Rescan_Skins();
}

// Reads the folder afresh into the two members and, once the controls exist, into the lists. With
// no folder both end up empty. Before the controls are made the members alone hold the result, and
// Build_Controls adds it to the lists.
void frmOptions::Rescan_Skins()
{
    skin_folder_listed_ = true;
    skin_files_.clear();
    skin_folders_.clear();
    if (!shown_skin_folder_.isEmpty()) {
        const QDir dir(shown_skin_folder_);
        // The patterns match whatever the letter case of the extension.
        skin_files_ = dir.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.bmp")}, QDir::Files | QDir::Readable,
                                    QDir::Name | QDir::IgnoreCase);
        skin_folders_ = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    }
    if (!built_)
        return;
    file_Skin->clear();
    lst_Skins->clear();
    file_Skin->addItems(skin_files_);
    lst_Skins->addItems(skin_folders_);
}

// The picture is loaded before the path is handed to the engine, so a file that fails to load
// leaves the skin setting as it was. An unset Load_Skin_File counts as a failure, since calling an
// empty std::function throws.
void frmOptions::Skin_File_Clicked(const QString& name)
{
    if (name.isEmpty() || shown_skin_folder_.isEmpty())
        return;
    const QString path = QDir(shown_skin_folder_).filePath(name);
    if (!Load_Skin_File || !Load_Skin_File(path)) {
        S.prompts().Message_Box(QStringLiteral("This skin is not valid"));
        return;
    }
    S.options().Set_Skin(path);
}

// The flag must be set before close(), because closeEvent reads it to choose between closing and
// hiding.
void frmOptions::Unload()
{
    unloading_ = true;
    close();
}

void frmOptions::closeEvent(QCloseEvent* e)
{
    if (unloading_) {
        e->accept();
        return;
    }
    // The close box only hides the dialog: it keeps its page and values for the run.
    e->ignore();
    hide();
}

// Installed on the dialog and on every control in it, so it sees a key before the control with the
// focus does. Returning true ends the key's way there; all else goes to QDialog.
bool frmOptions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must be Control alone: together with Shift or Alt the key is passed on.
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
        Next_Tab();
        return true;
    }
    // Key_Return is the main key and Key_Enter the one on the number pad.
    if (watched == txt_Port && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // Enter in the port box updates the port and goes no further.
        Port_Update();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qv
