// The Uploads view (view 1) and the Downloads view (view 2).
#include "ui/frm_main.h"
#include "ui/progress_delegate.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>

namespace qv {

namespace {

bool Is_Enter(const QKeyEvent& k)
{
    return k.key() == Qt::Key_Return || k.key() == Qt::Key_Enter;
}

// The status column draws its percentage as a bar; the size column's tooltip reads in KiB, MiB, GiB.
void Show_Transfer_Progress(List_View* list, int status_column, int size_column)
{
    list->setItemDelegateForColumn(status_column, new Progress_Delegate(list));
    list->Model().Set_Byte_Columns({size_column});
}

} // namespace

void frm_Main::Build_Upload_View()
{
    constexpr int V = 1;
    Make_Label(QStringLiteral("Uploads"), 8, 54, V, true);
    lv_Upload = Make_List(S.uploads().lv_Upload, false, 10, 78, 521, 319, V);
    Show_Transfer_Progress(lv_Upload, 2, 3);
    Butt_Uploads[0] = Make_Button(Skin_Layout::Abort_Selected, 18, 402, V);
    Butt_Uploads[1] = Make_Button(Skin_Layout::Clear_Completed, 18, 430, V);
    Butt_Uploads[0]->setAccessibleName(QStringLiteral("Abort Selected"));
    Butt_Uploads[1]->setAccessibleName(QStringLiteral("Clear Completed"));
    for (int n = 0; n < 2; ++n)
        connect(Butt_Uploads[size_t(n)], &Skinned_Button::Clicked, this, [this, n](Qt::MouseButton b) {
            if (b == Qt::LeftButton)
                n == 0 ? S.uploads().Abort_Selected_Uploads() : S.uploads().Clear_Uploads();
        });

    Fit_Width(Make_Label(QStringLiteral("Maximum Number of Uploads"), 134, 408, V), 148);
    txt_MaxUL = Make_Box(284, 404, 39, 19, V, true);
    connect(txt_MaxUL, &QLineEdit::textEdited, this, [this](const QString& t) { S.uploads().Set_txt_MaxUL(t); });
    chk_AutoClearUploads = Make_Check(QStringLiteral("Auto clear completed uploads"), 350, 406, V);
    connect(chk_AutoClearUploads, &QCheckBox::clicked, this,
            [this](bool on) { S.uploads().Set_chk_AutoClearUploads(on); });

    Fit_Width(Make_Label(QStringLiteral("Upload Transfer Speed:"), 134, 434, V), 118);
    Fit_Width(Make_Label(QStringLiteral("Fastest"), 254, 434, V), 37);
    Make_Label(QStringLiteral("Slowest"), 476, 434, V);
    sld_Throttle = new QSlider(Qt::Horizontal, this);
    sld_Throttle->setGeometry(292, 438, 183, 12);
    sld_Throttle->setRange(5, 500);
    sld_Throttle->setSingleStep(1);
    sld_Throttle->setPageStep(5);
    sld_Throttle->setTickPosition(QSlider::NoTicks);
    sld_Throttle->setValue(5);
    Join(sld_Throttle, V);
    connect(sld_Throttle, &QSlider::valueChanged, this, [this](int value) {
        S.uploads().Set_sld_Throttle(value);
        sld_Throttle->setToolTip(S.C.sld_Throttle_Tip);
    });
}

void frm_Main::Build_Download_View()
{
    constexpr int V = 2;
    Make_Label(QStringLiteral("Downloads"), 8, 54, V, true);
    lv_Download = Make_List(S.downloads().lv_Download, false, 10, 78, 521, 181, V);
    Show_Transfer_Progress(lv_Download, 2, 1);
    Butt_Downloads[0] = Make_Button(Skin_Layout::Abort_Selected, 20, 264, V);
    Butt_Downloads[1] = Make_Button(Skin_Layout::Resume_Selected, 122, 264, V);
    Butt_Downloads[2] = Make_Button(Skin_Layout::Clear_Completed, 224, 264, V);
    chk_AutoClearDownload = Make_Check(QStringLiteral("Auto clear completed downloads"), 352, 272, V);
    connect(chk_AutoClearDownload, &QCheckBox::clicked, this,
            [this](bool on) { S.downloads().Set_chk_AutoClearDownload(on); });

    Build_Download_Menu();

    Make_Label(QStringLiteral("Download Queue"), 16, 298, V, true);
    lv_Download_Queue =
        Make_List(S.downloads().lv_Download_Queue, false, 10, 316, 521, 99, V,
                  QStringLiteral("Hold Shift and use the arrowkeys to move files up or down the queue."));
    lv_Download_Queue->Model().Set_Byte_Columns({1});
    // Shift+Up and Shift+Down move the queue's selected row, Delete removes it.
    lv_Download_Queue->Key_Handler = [this](const QKeyEvent& k) {
        const bool shift = k.modifiers() & Qt::ShiftModifier;
        if ((k.key() == Qt::Key_Up || k.key() == Qt::Key_Down) && shift)
            S.downloads().Queue_Key(k.key(), true);
        else if (k.key() == Qt::Key_Delete && !shift)
            S.downloads().Queue_Key(Qt::Key_Delete, false);
        else
            return false;
        return true;
    };
    Butt_Downloads[3] = Make_Button(Skin_Layout::Remove, 18, 422, V);
    const char* download_names[4] = {"Abort Selected", "Resume Selected", "Clear Completed", "Remove"};
    for (int n = 0; n < 4; ++n)
        Butt_Downloads[size_t(n)]->setAccessibleName(QLatin1String(download_names[n]));
    for (int n = 0; n < 4; ++n)
        connect(Butt_Downloads[size_t(n)], &Skinned_Button::Clicked, this, [this, n](Qt::MouseButton b) {
            if (b != Qt::LeftButton)
                return;
            switch (n) {
            case 0: S.downloads().Abort_Selected_Downloads(); break;
            case 1: S.downloads().Resume_Selected_Downloads(); break;
            case 2: S.downloads().Clear_Download(); break;
            case 3: S.downloads().Remove_Queue_Selected(); break;
            }
        });

    Fit_Width(Make_Label(QStringLiteral("Maximum simultaneous downloads:"), 158, 426, V), 170);
    txt_MaxDL = Make_Box(330, 422, 41, 21, V, true);
    connect(txt_MaxDL, &QLineEdit::textEdited, this, [this](const QString& t) { S.downloads().Set_txt_MaxDL(t); });
}

// Right-click and keys on the downloads: Enter opens the file, Delete
// removes the rows, the menu adds the folder and another try.
void frm_Main::Build_Download_Menu()
{
    mnuDownloadPop = new QMenu(QStringLiteral("Downloads"), this);
    mnuDownloadPop->setObjectName(QStringLiteral("mnuDownloadPop"));
    const std::pair<QString, std::function<void()>> entries[] = {
        {QStringLiteral("&Open\tEnter"), [this] { S.downloads().Open_Focused_Download(); }},
        {QStringLiteral("Open containing &folder"), [this] { S.downloads().Open_Download_Folder(); }},
        {QStringLiteral("&Retry"), [this] { S.downloads().Resume_Selected_Downloads(); }},
        {QStringLiteral("Re&move\tDel"), [this] { S.downloads().Remove_Selected_Downloads(); }},
    };
    for (const auto& [text, action] : entries)
        connect(mnuDownloadPop->addAction(text), &QAction::triggered, this, action);
    connect(lv_Download, &List_View::Right_Released, this, [this](const QPoint& at) {
        if (S.downloads().lv_Download.First_Selected() != 0)
            mnuDownloadPop->popup(at);
    });
    lv_Download->Key_Handler = [this](const QKeyEvent& k) {
        if (Is_Enter(k))
            S.downloads().Open_Focused_Download();
        else if (k.key() == Qt::Key_Delete)
            S.downloads().Remove_Selected_Downloads();
        else
            return false;
        return true;
    };
}

} // namespace qv
