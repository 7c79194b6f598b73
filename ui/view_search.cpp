// The Search view (view 3): three search slots side by side, one shown at a
// time, each with its own text, buttons, sort box, results and count.
#include "ui/frm_main.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>

namespace qv {

void frm_Main::Build_Search_View()
{
    constexpr int V = 3;
    Make_Label(QStringLiteral("Searches"), 8, 54, V, true);
    const int option_x[3] = {22, 56, 88};
    for (int n = 0; n < 3; ++n) {
        auto* o = new QRadioButton(QString::number(n + 1), this);
        o->move(option_x[n], 68);
        o->adjustSize();
        Join(o, V);
        opt_Search[size_t(n)] = o;
        connect(o, &QRadioButton::clicked, this, [this, n] { opt_Search_Click(n); });
    }
    opt_Search[0]->setChecked(true);
    Fit_Width(Make_Label(QStringLiteral("Minimum connection speed (kbps)"), 182, 68, V), 162);
    txt_Min_Speed = Make_Box(346, 66, 39, 19, V, false);
    connect(txt_Min_Speed, &QLineEdit::textEdited, this,
            [this](const QString& t) { S.searches().Set_txt_Min_Speed(t); });

    for (int s = 0; s < 3; ++s) {
        const int G = 10 + s;
        const size_t i = size_t(s);
        txt_Search[i] = Make_Box(10, 90, 235, 21, G, false);
        connect(txt_Search[i], &QLineEdit::textEdited, this,
                [this, s](const QString& t) { S.searches().Set_txt_Search(s, t); });
        // Enter searches for whatever the box holds; the button only for a text.
        connect(txt_Search[i], &QLineEdit::returnPressed, this, [this, s] { S.searches().Do_Search(s); });
        Butt_Search[i] = Make_Button(Skin_Layout::Search, 252, 88, G);
        Butt_Search[i]->setAccessibleName(QStringLiteral("Search"));
        connect(Butt_Search[i], &Skinned_Button::Clicked, this, [this, s, i](Qt::MouseButton b) {
            if (b == Qt::LeftButton && !S.C.txt_Search[i].isEmpty())
                S.searches().Do_Search(s);
        });
        Butt_Search_Stop[i] = Make_Button(Skin_Layout::Stop, 322, 88, G);
        Butt_Search_Stop[i]->setAccessibleName(QStringLiteral("Stop"));
        connect(Butt_Search_Stop[i], &Skinned_Button::Clicked, this, [this, s](Qt::MouseButton b) {
            if (b == Qt::LeftButton)
                S.searches().Butt_Search_Stop_Click(s);
        });
        chk_Sort_Search[i] = Make_Check(QStringLiteral("Sort"), 400, 91, G);
        connect(chk_Sort_Search[i], &QCheckBox::clicked, this, [this, s, i](bool on) {
            S.searches().Set_chk_Sort_Search(s, on);
            lv_Search[i]->Show_Sort_State();
        });
        lv_Search[i] = Make_List(S.searches().lv_Search[i], true, 10, 117, 525, 301, G);
        lv_Search[i]->Model().Set_Byte_Columns({2});
        // Enter downloads the selected results, as the button under the list does.
        lv_Search[i]->Key_Handler = [this, s](const QKeyEvent& k) {
            if (k.key() != Qt::Key_Return && k.key() != Qt::Key_Enter)
                return false;
            S.searches().Butt_Download_Click(s);
            return true;
        };
        connect(lv_Search[i], &QAbstractItemView::doubleClicked, this,
                [this, s] { S.searches().lv_Search_DblClick(s); });
        connect(lv_Search[i], &List_View::Right_Released, this,
                [this, s](const QPoint& at) { Show_Search_Menu(s, at); });
        Butt_Download[i] = Make_Button(Skin_Layout::Download_Selected, 10, 422, G);
        Butt_Download[i]->setAccessibleName(QStringLiteral("Download Selected"));
        connect(Butt_Download[i], &Skinned_Button::Clicked, this, [this, s](Qt::MouseButton b) {
            if (b == Qt::LeftButton)
                S.searches().Butt_Download_Click(s);
        });
        lbl_Found[i] = Make_Label(S.C.lbl_Found[i], 118, 426, G);
    }

    mnuSearchPop = new QMenu(QStringLiteral("Search"), this);
    mnuSearchPop->setObjectName(QStringLiteral("mnuSearchPop"));
    QAction* download = mnuSearchPop->addAction(QStringLiteral("&Download"));
    QAction* ignore = mnuSearchPop->addAction(QStringLiteral("&Ignore files from this IP"));
    QAction* copy = mnuSearchPop->addAction(QStringLiteral("&Copy Download Info to Clipboard"));
    connect(download, &QAction::triggered, this, [this] { S.searches().mnuSearch_Download(mnuSearchPop_Tag); });
    connect(ignore, &QAction::triggered, this, [this] { S.searches().mnuSearch_Ignore(mnuSearchPop_Tag); });
    connect(copy, &QAction::triggered, this, [this] { S.searches().mnuSearch_Copy(mnuSearchPop_Tag); });
}

void frm_Main::Show_Search_Menu(int slot, const QPoint& global_pos)
{
    // Only over a list that has rows and a selected row.
    const ListTable& t = S.searches().lv_Search[size_t(slot)];
    if (t.Count() == 0 || t.First_Selected() == 0)
        return;
    mnuSearchPop_Tag = slot;
    mnuSearchPop->popup(global_pos);
}

} // namespace qv
