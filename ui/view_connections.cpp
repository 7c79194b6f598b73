// The Connections view (view 0): connections, the new-connection box, the
// two limits and the host catcher.
#include "ui/frm_main.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace qv {

const QString frm_Main::Bootstrap_Tip =
    QStringLiteral(" Where to find hosts when the host catcher is empty: web host caches (http://...) and "
                   "host:port entries, separated by blanks. ");

void frm_Main::Build_Connections_View()
{
    constexpr int V = 0;
    Make_Label(QStringLiteral("gnutellaNet Connections"), 8, 54, V, true);
    lv_Connections = Make_List(S.connections().lv_Connections, false, 10, 78, 521, 189, V,
                               QStringLiteral(" These are your current connections. "));

    struct Host_Button {
        Skin_Rect picture;
        int x, y;
        const char* tip;
    };
    const Host_Button host_buttons[6] = {
        {Skin_Layout::Remove, 18, 272, " Click here to remove the selected connections. "},
        {Skin_Layout::Add, 92, 272, " Click here to add the connection entered to the right. "},
        {Skin_Layout::Get_More, 16, 348, " Clicking here will make Quorvane try and find more hosts. "},
        {Skin_Layout::Connect, 16, 374, "Clicking here will connect you to the selected hosts.  "},
        {Skin_Layout::Remove, 16, 400, " Clicking here will remove the selected hosts. "},
        {Skin_Layout::Clear, 16, 426, " Clicking here will clear the host catcher. "},
    };
    for (int n = 0; n < 6; ++n) {
        const Host_Button& h = host_buttons[n];
        Skinned_Button* b = Make_Button(h.picture, h.x, h.y, V, QString::fromLatin1(h.tip));
        Butt_Host[size_t(n)] = b;
        // The click handler reads which mouse button went down.
        connect(b, &Skinned_Button::Mouse_Down, this,
                [this](Qt::MouseButton button) { Right_Button = button == Qt::RightButton; });
        connect(b, &Skinned_Button::Clicked, this, [this, n](Qt::MouseButton button) {
            if (button == Qt::LeftButton || button == Qt::RightButton)
                Butt_Host_Click(n);
        });
    }

    txt_New_Connection =
        Make_Box(164, 274, 147, 21, V, false, QStringLiteral(" Enter new connections IP and Port here (IP:Port) "));
    connect(txt_New_Connection, &QLineEdit::textEdited, this,
            [this](const QString& t) { S.connection_controls().Set_txt_New_Connection(t); });
    connect(txt_New_Connection, &QLineEdit::returnPressed, this,
            [this] { S.connection_controls().Connect_To_Typed_Host(); });

    Fit_Width(Make_Label(QStringLiteral("Outgoing"), 332, 278, V), 48);
    txt_KeepConUp = Make_Box(382, 274, 43, 21, V, true, QStringLiteral(" Number of outgoing connections kept up. "));
    connect(txt_KeepConUp, &QLineEdit::textEdited, this,
            [this](const QString& t) { S.connection_controls().Set_txt_KeepConUp(t); });
    Fit_Width(Make_Label(QStringLiteral("Incoming"), 432, 278, V), 46);
    txt_Incoming_Max =
        Make_Box(480, 274, 43, 21, V, true, QStringLiteral(" Limits the number of incoming connections. "));
    connect(txt_Incoming_Max, &QLineEdit::textEdited, this,
            [this](const QString& t) { S.connection_controls().Set_txt_Incoming_Max(t); });

    chk_Connect06 = Make_Check(QStringLiteral("Connect with 0.6"), 332, 54, V,
                               QStringLiteral(" New outgoing connections open as a 0.6 leaf; hosts that only speak "
                                              "0.4 are dialled again with the 0.4 connect string. "));
    connect(chk_Connect06, &QCheckBox::clicked, this, [this](bool on) { S.options().Set_chk_Connect06(on); });

    Make_Label(QStringLiteral("gnutellaNet Host Catcher"), 16, 308, V, true);
    Fit_Width(Make_Label(QStringLiteral("Bootstrap"), 232, 308, V), 52);
    txt_Bootstrap = Make_Box(286, 304, 237, 21, V, false, Bootstrap_Tip);
    connect(txt_Bootstrap, &QLineEdit::textEdited, this,
            [this](const QString& t) { S.catcher().Set_txt_Bootstrap(t); });
    chk_Sort = Make_Check(QStringLiteral("Sort"), 18, 328, V,
                          QStringLiteral(" Select this to allow sorting.  WARNING: This is a very consuming process "
                                         "and may slow things down. "));
    connect(chk_Sort, &QCheckBox::clicked, this, [this](bool on) {
        S.catcher().Set_chk_Sort(on);
        lv_Host_Catcher->Show_Sort_State();
    });
    lv_Host_Catcher = Make_List(S.catcher().lv_Host_Catcher, true, 82, 328, 453, 121, V,
                                QStringLiteral(" The host catcher contains the hosts available to you. "));
    connect(lv_Host_Catcher, &QAbstractItemView::doubleClicked, this,
            [this] { S.catcher().lv_Host_Catcher_DblClick(); });
}

void frm_Main::Butt_Host_Click(int index)
{
    const bool right = Right_Button;
    Right_Button = false;
    switch (index) {
    case 0:
        right ? S.connection_controls().Drop_All_Connections() : S.connection_controls().Remove_Selected_Connections();
        break;
    case 1:
        right ? S.connection_controls().Show_Status_Window() : S.connection_controls().Connect_To_Typed_Host();
        break;
    case 2:
        S.originating().Do_Init();
        S.catcher().Bootstrap_Now();
        break;
    case 3: S.catcher().Connect_Selected_Hosts(); break;
    case 4: S.catcher().Remove_Selected_Hosts(); break;
    case 5: S.catcher().Clear_Host_Catcher(); break;
    default: break;
    }
}

} // namespace qv
