// The Monitor view (view 4) and the Statistics view (view 5).
#include "ui/frm_main.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

namespace qv {

namespace {

// A link label opens its target through the shell on a left click.
class Link_Click : public QObject {
public:
    Link_Click(Servent& s, QString target, QObject* parent) : QObject(parent), S(s), target_(std::move(target)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            S.prompts().Open_With_Shell(target_);
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    Servent& S;
    QString target_;
};

} // namespace

void frm_Main::Build_Monitor_View()
{
    constexpr int V = 4;
    Make_Label(QStringLiteral("Monitor"), 8, 54, V, true);
    chk_Monitor = Make_Check(QStringLiteral("Enabled"), 10, 78, V);
    Fit_Width(chk_Monitor, 72);
    connect(chk_Monitor, &QCheckBox::clicked, this, [this](bool on) { S.searches().Set_chk_Monitor(on); });
    chk_Hits = Make_Check(QStringLiteral("Search Hits Only"), 84, 78, V);
    Fit_Width(chk_Hits, 104);
    connect(chk_Hits, &QCheckBox::clicked, this, [this](bool on) { S.searches().Set_chk_Hits(on); });
    Fit_Width(Make_Label(QStringLiteral("Show last"), 190, 78, V), 52);
    txt_Mon_Show = Make_Box(244, 75, 39, 19, V, true);
    connect(txt_Mon_Show, &QLineEdit::textEdited, this, [this](const QString& t) { S.searches().Set_txt_Mon_Show(t); });
    Make_Label(QStringLiteral("searches    Tip: Dbl-click search to ban it"), 286, 78, V);
    lv_Monitor = Make_List(S.searches().lv_Monitor, false, 10, 96, 521, 357, V);
    lv_Monitor->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(lv_Monitor, &QAbstractItemView::doubleClicked, this, [this] { S.searches().lv_Monitor_DblClick(); });
}

void frm_Main::Build_Stats_View()
{
    constexpr int V = 5;
    Make_Label(QStringLiteral("Network Information"), 8, 66, V, true);
    Make_Label(QStringLiteral("In/Out"), 136, 182, V);
    struct Value {
        const char* caption;
        int x, y, w;
    };
    const Value values[15] = {
        {"gnutellaNet messages:", 134, 84, 65}, {"Searches to local DB:", 134, 108, 65},
        {"Routing errors:", 134, 132, 65},      {"Dropped messages:", 134, 156, 65},
        {"Init Requests:", 102, 202, 97},       {"Init Responses:", 102, 226, 97},
        {"Push Requests:", 102, 250, 97},       {"Search Queries:", 102, 274, 97},
        {"Search Results:", 102, 298, 97},      {"Bytes In:", 102, 322, 97},
        {"Average In:", 102, 346, 97},          {"Bytes Out:", 102, 370, 97},
        {"Average Out:", 102, 394, 97},         {"Current Bytes In:", 300, 346, 97},
        {"Current Bytes Out:", 300, 394, 97},
    };
    for (size_t n = 0; n < 15; ++n) {
        const Value& v = values[n];
        const int caption_x = n >= 13 ? 212 : 20;
        QLabel* caption = Make_Label(QString::fromLatin1(v.caption), caption_x, v.y, V);
        Fit_Width(caption, v.x - caption_x - 3);
        caption->move(caption->x(), v.y + (21 - caption->height()) / 2);
        auto* value = new QLabel(this);
        value->setGeometry(v.x, v.y, v.w, 21);
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        value->setAlignment(Qt::AlignCenter);
        Join(value, V);
        lbl_net_Inf[n] = value;
    }

    lbl_Version = new QLabel(this);
    lbl_Version->setGeometry(290, 200, 129, 21);
    lbl_Version->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lbl_Version->setAlignment(Qt::AlignCenter);
    Join(lbl_Version, V);

    // The about block.
    Make_Label(QStringLiteral("About Quorvane"), 290, 66, V, true);
    lbl_Credits = new QLabel(this);
    lbl_Credits->setGeometry(290, 86, 240, 52);
    lbl_Credits->setWordWrap(true);
    lbl_Credits->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Join(lbl_Credits, V);
    const QString link_text[2] = {QStringLiteral("Quorvane on the web"), QStringLiteral("Write to the makers")};
    const QString link_target[2] = {Web_Page, Mail_Address};
    for (size_t i = 0; i < 2; ++i) {
        QLabel* l = Make_Label(link_text[i], 290, 142 + 20 * int(i), V);
        QFont f = l->font();
        f.setUnderline(true);
        l->setFont(f);
        l->adjustSize();
        l->setCursor(Qt::PointingHandCursor);
        l->setToolTip(link_target[i]);
        l->installEventFilter(new Link_Click(S, link_target[i], l));
        lbl_Link[i] = l;
    }
}

} // namespace qv
