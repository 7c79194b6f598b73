#include "ui/frm_main.h"

#include "core/startup_trace.h"
#include "ui/window_chrome.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>

namespace qv {

const QString frm_Main::Web_Page = QStringLiteral("https://quorvane.example.org/");
const QString frm_Main::Mail_Address = QStringLiteral("mailto:makers@quorvane.example.org");

frm_Main::frm_Main(Servent& servent, View_Building building, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), S(servent), prompts_(this)
{
    setObjectName(QStringLiteral("frm_Main"));
    setWindowTitle(Main_Title());
    // The layout's places were made for a narrow 8-point face.
    QFont f = font();
    f.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                   QStringLiteral("Arial Narrow"), f.family()});
    f.setPixelSize(11);
    setFont(f);
    setAutoFillBackground(true);
    setGeometry(Built_In_Left, Built_In_Top, Built_In_Width, Fixed_Height);
    setMinimumSize(Min_Width, Fixed_Height);

    Startup_Mark("window: base widget, built-in skin decoded, font set");
    Build_Chrome();
    Remember_Places();
    Startup_Mark("window: chrome built");
    // Every view's controls start hidden; start-up shows the saved view.
    if (building == View_Building::All_At_Once) {
        for (int v = 0; v < 6; ++v)
            Build_View(v);
        Startup_Mark("window: every view built");
    }

    connect(this, &frm_Main::Minimize_Requested, this, &QWidget::showMinimized);
    connect(this, &frm_Main::Close_Requested, this, &QWidget::close);
    Confirm_Quit = [this](const QString& question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Transfers Running"), question, QMessageBox::NoButton,
                        this);
        box.setTextFormat(Qt::PlainText);
        QPushButton* quit = box.addButton(QStringLiteral("&Quit"), QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        return box.clickedButton() == quit;
    };
    connect(&S, &Servent::Controls_Changed, this, &frm_Main::Refresh_From_Controls);
    // Keys pressed anywhere in the window reach the window first.
    qApp->installEventFilter(this);

    S.Set_Window(this);
    S.Set_Prompts(&prompts_);
    Startup_Mark("window: views hidden, hooks attached");
    Apply_Skin();
    Startup_Mark("window: skin applied");
    Lay_Out_Width(width());
    constructed_ = true;
    Refresh_From_Controls();
    Startup_Mark("window: laid out, controls shown");
    // The options dialog, dragging, help, the tray icon and the socket status window.
    Attach_Window_Parts(*this);
    Startup_Mark("window: chrome, tray, options dialog attached");
}

frm_Main::~frm_Main()
{
    qApp->removeEventFilter(this);
    if (&S.window() == this)
        S.Set_Window(nullptr);
    if (&S.prompts() == &prompts_)
        S.Set_Prompts(nullptr);
    if (busy_)
        QApplication::restoreOverrideCursor();
}

// ---- Builders ----

void frm_Main::Join(QWidget* w, int group)
{
    if (group >= 0 && group < 6)
        view_controls_[size_t(group)].push_back(w);
    else if (group >= 10 && group < 13)
        slot_controls_[size_t(group - 10)].push_back(w);
}

QLabel* frm_Main::Make_Label(const QString& text, int x, int y, int group, bool heading)
{
    auto* l = new QLabel(text, this);
    if (heading) {
        QFont f = l->font();
        f.setBold(true);
        f.setPixelSize(11);
        f.setFamilies({QStringLiteral("DejaVu Sans"), f.family()});
        l->setFont(f);
    }
    l->move(x, y);
    l->adjustSize();
    Join(l, group);
    return l;
}

QLineEdit* frm_Main::Make_Box(int x, int y, int w, int h, int group, bool centred, const QString& tip)
{
    auto* e = new QLineEdit(this);
    e->setGeometry(x, y, w, h);
    if (centred)
        e->setAlignment(Qt::AlignCenter);
    e->setToolTip(tip);
    Join(e, group);
    return e;
}

QCheckBox* frm_Main::Make_Check(const QString& text, int x, int y, int group, const QString& tip)
{
    auto* c = new QCheckBox(text, this);
    c->move(x, y);
    c->adjustSize();
    c->setToolTip(tip);
    Join(c, group);
    return c;
}

Skinned_Button* frm_Main::Make_Button(const Skin_Rect& picture, int x, int y, int group, const QString& tip)
{
    auto* b = new Skinned_Button(picture, this);
    b->move(x, y);
    b->setToolTip(tip);
    b->setAccessibleName(tip.trimmed());
    buttons_.push_back(b);
    Join(b, group);
    return b;
}

List_View* frm_Main::Make_List(ListTable& table, bool sortable, int x, int y, int w, int h, int group,
                               const QString& tip)
{
    auto* v = new List_View(table, sortable, this);
    v->setObjectName(table.Name());
    v->setGeometry(x, y, w, h);
    v->setToolTip(tip);
    Join(v, group);
    return v;
}

void frm_Main::Fit_Width(QWidget* w, int max_width)
{
    QFont f = w->font();
    int px = f.pixelSize() > 0 ? f.pixelSize() : 11;
    while (px > 8 && w->sizeHint().width() > max_width) {
        f.setPixelSize(--px);
        w->setFont(f);
    }
    w->adjustSize();
    if (w->width() > max_width)
        w->resize(max_width, w->height());
}

void frm_Main::Build_Chrome()
{
    Butt_TitleBar = Make_Button(Skin_Layout::Title_Bar, 0, 0, -1);
    Butt_TitleBar->resize(254, 24);
    Butt_TitleBar->setFocusPolicy(Qt::NoFocus);
    Butt_TitleBar->setAccessibleName(QStringLiteral("Title bar"));
    const char* title_names[3] = {"Help", "Minimize", "Close"};
    for (int i = 0; i < 3; ++i) {
        Butt_Title[size_t(i)] = Make_Button(Skin_Layout::Title_Button(i), Built_In_Width - 55 + 15 * i, 6, -1);
        Butt_Title[size_t(i)]->setAccessibleName(QLatin1String(title_names[i]));
    }
    connect(Butt_Title[0], &Skinned_Button::Clicked, this, [this](Qt::MouseButton b) {
        if (b == Qt::LeftButton)
            Q_EMIT Help_Requested();
    });
    connect(Butt_Title[1], &Skinned_Button::Clicked, this, [this](Qt::MouseButton b) {
        if (b == Qt::LeftButton)
            Q_EMIT Minimize_Requested();
    });
    connect(Butt_Title[2], &Skinned_Button::Clicked, this, [this](Qt::MouseButton b) {
        if (b == Qt::LeftButton)
            Q_EMIT Close_Requested();
    });

    const char* view_names[7] = {"Connections", "Uploads", "Downloads", "Search", "Monitor", "Statistics", "Config"};
    for (int i = 0; i < 7; ++i) {
        Butt_pic[size_t(i)] = Make_Button(Skin_Layout::View_Button(i), 4 + 68 * i, 28, -1);
        Butt_pic[size_t(i)]->setAccessibleName(QLatin1String(view_names[i]));
        connect(Butt_pic[size_t(i)], &Skinned_Button::Clicked, this, [this, i](Qt::MouseButton b) {
            if (b == Qt::LeftButton)
                Butt_pic_Click(i);
        });
    }

    const QString stats_tips[2] = {QStringLiteral(" This are the current GnutellaNet statistics."),
                                   QStringLiteral(" These are your current connections. ")};
    for (int i = 0; i < 2; ++i) {
        auto* l = new QLabel(S.C.lbl_Stats[size_t(i)], this);
        l->setGeometry(i == 0 ? 2 : 260, 461, i == 0 ? 257 : 275, 17);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setToolTip(stats_tips[i]);
        lbl_Stats[size_t(i)] = l;
    }
    lbl_Hashing = new QLabel(this);
    lbl_Hashing->setObjectName(QStringLiteral("lbl_Hashing"));
    lbl_Hashing->setGeometry(535 - Hashing_Width, 462, Hashing_Width - 2, 15);
    lbl_Hashing->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_Hashing->setToolTip(
        QStringLiteral(" The shared files are being hashed; each one is found by its hash as soon as it is done."));
    lbl_Hashing->hide();
}

// ---- Views ----

void frm_Main::Build_View(int view)
{
    if (view < 0 || view > 5 || built_[size_t(view)])
        return;
    built_[size_t(view)] = true;
    const qsizetype old_buttons = buttons_.size();
    switch (view) {
    case 0: Build_Connections_View(); break;
    case 1: Build_Upload_View(); break;
    case 2: Build_Download_View(); break;
    case 3: Build_Search_View(); break;
    case 4: Build_Monitor_View(); break;
    case 5: Build_Stats_View(); break;
    }
    Remember_Places();
    for (QWidget* w : view_controls_[size_t(view)])
        w->hide();
    if (view == 3)
        for (auto& list : slot_controls_)
            for (QWidget* w : list)
                w->hide();
    Startup_Mark(view == 0   ? "window: connections view built"
                 : view == 1 ? "window: uploads view built"
                 : view == 2 ? "window: downloads view built"
                 : view == 3 ? "window: search view built"
                 : view == 4 ? "window: monitor view built"
                             : "window: statistics view built");
    // The constructor skins, lays out and fills what it built itself.
    if (!constructed_)
        return;
    for (qsizetype i = old_buttons; i < buttons_.size(); ++i)
        buttons_[i]->Paint_From(Skin_Pic);
    Lay_Out_Height(height());
    Lay_Out_Width(width());
    Refresh_View(view);
}

void frm_Main::Set_Visible(int view, bool on)
{
    if (view < 0 || view > 5)
        return;
    if (on)
        Build_View(view);
    for (QWidget* w : view_controls_[size_t(view)])
        w->setVisible(on);
}

void frm_Main::Visible_Sub_Search_Controls(int slot, bool on)
{
    if (slot < 0 || slot > 2)
        return;
    if (on)
        Build_View(3);
    for (QWidget* w : slot_controls_[size_t(slot)])
        w->setVisible(on);
}

void frm_Main::Butt_pic_Click(int index)
{
    if (index == 6) {
        // The options dialog opens beside the window; the view stays.
        Show_Options();
        return;
    }
    if (index < 0 || index > 5)
        return;
    Set_Visible(Current_View, false);
    if (Current_View == 3)
        Visible_Sub_Search_Controls(Current_Search, false);
    Set_Visible(index, true);
    if (index == 3) {
        opt_Search[size_t(Current_Search)]->setChecked(true);
        Visible_Sub_Search_Controls(Current_Search, true);
    }
    Current_View = index;
    S.options().Set_Current_View(index);
}

void frm_Main::opt_Search_Click(int slot)
{
    if (slot < 0 || slot > 2)
        return;
    Build_View(3);
    Visible_Sub_Search_Controls(Current_Search, false);
    Visible_Sub_Search_Controls(slot, true);
    Current_Search = slot;
    S.searches().Set_Current_Search(slot);
    if (!opt_Search[size_t(slot)]->isChecked())
        opt_Search[size_t(slot)]->setChecked(true);
}

QList<List_View*> frm_Main::Tables() const
{
    QList<List_View*> tables = {lv_Connections, lv_Host_Catcher, lv_Upload,    lv_Download, lv_Download_Queue,
                                lv_Monitor,     lv_Search[0],    lv_Search[1], lv_Search[2]};
    tables.removeAll(nullptr);
    return tables;
}

bool frm_Main::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (w && w->window() == this && key >= Qt::Key_F2 && key <= Qt::Key_F8) {
            // F2 to F8 act as the view buttons 0 to 6.
            Butt_pic_Click(key - Qt::Key_F2);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void frm_Main::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && isMinimized())
        Q_EMIT Window_Minimized();
    if (e->type() == QEvent::WindowStateChange && start_maximized_place_.isValid() &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) {
        const QRect place = start_maximized_place_;
        start_maximized_place_ = QRect();
        setGeometry(place);
    }
}

QString frm_Main::Quit_Question(int downloads, int uploads)
{
    if (downloads <= 0 && uploads <= 0)
        return {};
    const auto count = [](int n, const char* one, const char* many) {
        return QString::number(n) + u' ' + QLatin1String(n == 1 ? one : many);
    };
    QString running;
    if (downloads > 0)
        running = count(downloads, "download", "downloads");
    if (uploads > 0)
        running += (running.isEmpty() ? QString() : QStringLiteral(" and ")) + count(uploads, "upload", "uploads");
    const bool several = downloads + uploads > 1;
    QString text = running + (several ? QStringLiteral(" are") : QStringLiteral(" is")) +
                   QStringLiteral(" still running.\n\nQuit Quorvane now?");
    if (downloads > 0)
        text += QStringLiteral(" The downloads go on from where they stopped at the next start.");
    if (uploads > 0)
        text += QStringLiteral(" The uploads are cut off.");
    return text;
}

void frm_Main::closeEvent(QCloseEvent* e)
{
    if (!S.Shutting_Down) {
        // At the end of a session the question would hold the logout up; the
        // downloads go on at the next start all the same.
        const QString question = qApp->isSavingSession()
                                     ? QString()
                                     : Quit_Question(S.downloads().Downloads_Running, S.uploads().Uploads_Running);
        if (!question.isEmpty() && !(Confirm_Quit && Confirm_Quit(question))) {
            e->ignore();
            return;
        }
        S.Form_Unload();
    }
    e->accept();
    QCoreApplication::quit();
}

// ---- Skin ----

void frm_Main::Apply_Skin()
{
    // Every control takes the two colours through the window's palette; the
    // options dialog, the welcome page, message boxes and menus are windows
    // of their own and take them from the program's.
    const QPalette pal = Skin_Pic.Palette(QApplication::style()->standardPalette());
    QApplication::setPalette(pal);
    setPalette(pal);
    for (Skinned_Button* b : buttons_) {
        b->Paint_From(Skin_Pic);
        b->repaint();
    }
    update();
}

bool frm_Main::Load_Skin_File(const QString& path)
{
    if (!Skin_Pic.Load(path))
        return false;
    S.options().Set_Skin(QFileInfo(path).absoluteFilePath());
    Apply_Skin();
    return true;
}

// ---- The engine's values on screen ----

static void Show_Text(QLineEdit* e, const QString& text)
{
    if (e->text() != text)
        e->setText(text);
}

static void Show_Check(QCheckBox* c, bool on)
{
    if (c->isChecked() != on)
        c->setChecked(on);
}

static bool Show_Label(QLabel* l, const QString& text)
{
    if (l->text() == text)
        return false;
    l->setText(text);
    return true;
}

void frm_Main::Refresh_From_Controls()
{
    for (int v = 0; v < 6; ++v)
        if (built_[size_t(v)])
            Refresh_View(v);
    const Controls& C = S.C;
    for (size_t i = 0; i < 2; ++i)
        Show_Label(lbl_Stats[i], C.lbl_Stats[i]);
    Show_Label(lbl_Hashing, C.lbl_Hashing);
    lbl_Hashing->setVisible(!C.lbl_Hashing.isEmpty());
}

void frm_Main::Refresh_View(int view)
{
    const Controls& C = S.C;
    switch (view) {
    case 0: {
        Show_Text(txt_New_Connection, C.txt_New_Connection);
        Show_Text(txt_KeepConUp, C.txt_KeepConUp);
        Show_Text(txt_Incoming_Max, C.txt_Incoming_Max);
        Show_Check(chk_Sort, C.chk_Sort);
        Show_Check(chk_Connect06, S.settings.connect06 != 0);
        Show_Text(txt_Bootstrap, S.settings.bootstrap);
        // What each entry gave the last time it was asked.
        const QString bootstrap_tip = S.catcher().Bootstrap_Results.isEmpty()
                                          ? Bootstrap_Tip
                                          : Bootstrap_Tip + u'\n' + S.catcher().Bootstrap_Results.join(u'\n');
        if (txt_Bootstrap->toolTip() != bootstrap_tip)
            txt_Bootstrap->setToolTip(bootstrap_tip);
        lv_Host_Catcher->Show_Sort_State();
        break;
    }
    case 1:
        Show_Text(txt_MaxUL, C.txt_MaxUL);
        Show_Check(chk_AutoClearUploads, C.chk_AutoClearUploads);
        if (sld_Throttle->value() != C.sld_Throttle) {
            const QSignalBlocker block(sld_Throttle);
            sld_Throttle->setValue(C.sld_Throttle);
        }
        if (sld_Throttle->toolTip() != C.sld_Throttle_Tip)
            sld_Throttle->setToolTip(C.sld_Throttle_Tip);
        break;
    case 2:
        Show_Check(chk_AutoClearDownload, C.chk_AutoClearDownload);
        Show_Text(txt_MaxDL, C.txt_MaxDL);
        break;
    case 3:
        Show_Text(txt_Min_Speed, C.txt_Min_Speed);
        for (size_t s = 0; s < 3; ++s) {
            Show_Text(txt_Search[s], C.txt_Search[s]);
            Show_Check(chk_Sort_Search[s], C.chk_Sort_Search[s]);
            // The option buttons' captions are the slot numbers; their query is told beside them.
            const QString slot = QStringLiteral("Search slot %1: %2")
                                     .arg(s + 1)
                                     .arg(C.txt_Search[s].isEmpty() ? QStringLiteral("empty") : C.txt_Search[s]);
            if (opt_Search[s]->toolTip() != slot) {
                opt_Search[s]->setToolTip(slot);
                opt_Search[s]->setAccessibleName(slot);
            }
            if (Show_Label(lbl_Found[s], C.lbl_Found[s]))
                lbl_Found[s]->adjustSize();
            lv_Search[s]->Show_Sort_State();
        }
        break;
    case 4:
        Show_Check(chk_Monitor, C.chk_Monitor);
        Show_Check(chk_Hits, C.chk_Hits);
        Show_Text(txt_Mon_Show, C.txt_Mon_Show);
        break;
    case 5: {
        for (size_t i = 0; i < lbl_net_Inf.size(); ++i)
            Show_Label(lbl_net_Inf[i], C.lbl_net_Inf[i]);
        Show_Label(lbl_Version, C.lbl_Version);
        QString credits = C.lbl_Credits;
        credits.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        Show_Label(lbl_Credits, credits);
        break;
    }
    default: break;
    }
}

// ---- What start-up and shutdown ask of the window ----

void frm_Main::Set_Title(const QString& title)
{
    setWindowTitle(title);
}

void frm_Main::Set_Busy(bool on)
{
    if (on == busy_)
        return;
    busy_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    setEnabled(!on);
}

void frm_Main::Let_Window_Events_Run()
{
    if (isVisible())
        repaint();
    QCoreApplication::processEvents();
}

void frm_Main::Show_Progress(const QString& text)
{
    // The work runs on the event loop, so the cell is painted now or not at all.
    lbl_Stats[0]->setText(text);
    lbl_Stats[0]->repaint();
}

void frm_Main::Show_View(int index)
{
    // A saved view outside 0 to 5 (a hand-edited file) shows the Uploads
    // view, the first run's view, rather than no view at all.
    Butt_pic_Click(index >= 0 && index <= 5 ? index : 1);
}

void frm_Main::Load_Skin_At_Start()
{
    // The window was painted with the built-in image when it was made; only a
    // saved skin paints it again. One that cannot be loaded leaves the
    // built-in image, silently.
    if (!S.settings.skin.isEmpty() && Skin_Pic.Load(S.settings.skin))
        Apply_Skin();
}

void frm_Main::Show_Window(bool minimized)
{
    if (minimized)
        showMinimized();
    else if (start_maximized_place_.isValid())
        showMaximized();
    else
        show();
}

} // namespace qv
