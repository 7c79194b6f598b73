#include "ui/screenshot_hook.h"

#include "ui/frm_main.h"
#include "ui/frm_options.h"
#include "ui/tray_icon.h"
#include "ui/window_chrome.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTimer>

namespace qv {

namespace {

QString Env(const char* name)
{
    return qEnvironmentVariable(name);
}

void Save_Views(frm_Main& w, const QString& folder)
{
    static const char* names[6] = {"connections", "uploads", "downloads", "search", "monitor", "statistics"};
    QDir().mkpath(folder);
    const int shown = w.Current_View;
    for (int v = 0; v < 6; ++v) {
        w.Butt_pic_Click(v);
        if (v == 3)
            w.opt_Search_Click(0);
        QCoreApplication::processEvents();
        w.grab().save(QDir(folder).filePath(QStringLiteral("view-%1-%2.png").arg(v).arg(QLatin1String(names[v]))));
    }
    w.Butt_pic_Click(shown);
    // The options dialog on its last page, and the tray menu.
    if (Window_Parts* parts = Parts_Of(w)) {
        parts->Options->show();
        parts->Options->Show_Tab(6);
        QCoreApplication::processEvents();
        parts->Options->grab().save(QDir(folder).filePath(QStringLiteral("options.png")));
        parts->Options->hide();
        parts->Tray->Popup->adjustSize();
        parts->Tray->Popup->grab().save(QDir(folder).filePath(QStringLiteral("tray-menu.png")));
    }
    // The first start's welcome page, when it is open.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == QLatin1String("Welcome_Page"))
            top->grab().save(QDir(folder).filePath(QStringLiteral("welcome.png")));
}

} // namespace

void Install_Screenshot_Hook(frm_Main& w)
{
    Servent& S = w.S;
    const QString peer = Env("QUORVANE_SCREENSHOT_PEER");
    const QString search = Env("QUORVANE_SCREENSHOT_SEARCH");
    const QString folder = Env("QUORVANE_SCREENSHOT_DIR");
    if (peer.isEmpty() && search.isEmpty() && folder.isEmpty())
        return;
    const int queue = std::max(Env("QUORVANE_SCREENSHOT_QUEUE").toInt(), 1);
    const int after = Env("QUORVANE_SCREENSHOT_AFTER").isEmpty() ? 12 : Env("QUORVANE_SCREENSHOT_AFTER").toInt();

    if (!peer.isEmpty())
        QTimer::singleShot(1000, &w, [&S, peer] { S.connections().Add_Connections_Text(peer); });
    if (!search.isEmpty()) {
        QTimer::singleShot(3000, &w, [&w, &S, search] {
            w.Butt_pic_Click(3);
            S.searches().Set_txt_Search(0, search);
            S.searches().Do_Search(0);
            S.Changed();
        });
        QTimer::singleShot(6000, &w, [&S, queue] {
            ListTable& t = S.searches().lv_Search[0];
            t.Clear_Selection();
            for (int row = 1; row <= std::min(queue, t.Count()); ++row)
                t.Set_Selected(row, true);
            S.searches().Butt_Download_Click(0);
        });
    }
    if (!folder.isEmpty()) {
        QTimer::singleShot(after * 1000, &w, [&w, &S, folder] {
            Save_Views(w, folder);
            if (!S.Shutting_Down)
                S.Form_Unload();
            QCoreApplication::quit();
        });
    }
}

} // namespace qv
