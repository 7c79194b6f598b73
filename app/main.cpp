// The program: one servent and its main window (or, headless, the servent
// alone). Where quorvane.ini and quorvane.net live is settings/file_places.h.
#include "app/command_line.h"
#include "app/headless_prompts.h"
#include "app/magnet_search.h"
#include "app/single_instance.h"
#include "core/epoll_dispatcher.h"
#include "core/printable_text.h"
#include "core/private_files.h"
#include "core/startup_trace.h"
#include "engine/servent.h"
#include "settings/file_places.h"
#include "settings/state_autosave.h"
#include "ui/frm_main.h"
#include "ui/welcome_page.h"
#ifdef QV_SCREENSHOT_HOOK
#include "ui/screenshot_hook.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyleFactory>
#include <csignal>
#include <cstdio>
#include <memory>
#include <qpa/qwindowsysteminterface.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

void On_Signal(int)
{
    const char b = 1;
    [[maybe_unused]] auto n = ::write(signal_pipe[1], &b, 1);
}

} // namespace

int main(int argc, char** argv)
{
    qv::Startup_Mark("main entered");
    const qv::Command_Line command_line = qv::Parse_Command_Line(argc, argv);
    if (command_line.exit_code)
        return *command_line.exit_code;
    if (command_line.headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    const bool no_display = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (no_display) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        std::fprintf(stderr, "quorvane: no display found; running on the offscreen platform "
                             "(the servent still serves the network). Stop it with Ctrl+C.\n");
    }
    // Offscreen, the window asks nothing of the platform's own event loop, and
    // the servent's dispatcher runs the passes (the descriptor processor runs
    // one between every two descriptors); each hands on the window-system
    // events, as the platform's dispatcher would. Under a display the
    // platform's own dispatcher reads the display's events, so it stays; the
    // connections reach it as one watched descriptor, so its passes stay as
    // cheap with hundreds of open connections as with a few.
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) {
        auto* dispatcher = new qv::Epoll_Dispatcher;
        dispatcher->after_posted = [](QEventLoop::ProcessEventsFlags flags) {
            return QWindowSystemInterface::sendWindowSystemEvents(flags);
        };
        QCoreApplication::setEventDispatcher(dispatcher);
    }
    qv::Raise_Open_File_Limit();
    QApplication app(argc, argv);
    qv::Startup_Mark("QApplication made");
    app.setQuitOnLastWindowClosed(false);
    // The skin colours every control through the palette; this style honours it everywhere.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    qv::Startup_Mark("style set");

    // Without a display nobody sees a box or a window.
    const bool headless = command_line.headless || QGuiApplication::platformName() == QLatin1String("offscreen");
    const QString folder = qv::Choose_Settings_Folder(
        qv::Gather_Folder_Facts(QCoreApplication::applicationDirPath(), command_line.config_dir));
    // A settings folder the program makes is its owner's alone (0700).
    if (QString why; !qv::Make_Private_Folder(folder, &why))
        std::fprintf(stderr, "quorvane: cannot create the settings folder %s: %s\n", folder.toLocal8Bit().constData(),
                     why.toLocal8Bit().constData());
    const QByteArray folder_text = QDir::toNativeSeparators(folder).toLocal8Bit();
    qv::Single_Instance instance(folder);
    switch (instance.Claim(command_line.magnet_link)) {
    case qv::Single_Instance::Outcome::First:
        if (!instance.Listen_Error.isEmpty())
            std::fprintf(stderr, "quorvane: later starts cannot reach this copy: %s\n",
                         instance.Listen_Error.toLocal8Bit().constData());
        break;
    case qv::Single_Instance::Outcome::Handed_On:
        std::fprintf(stderr,
                     "quorvane: already running with the settings in %s; that copy was asked to show its window%s.\n",
                     folder_text.constData(), command_line.magnet ? " and to open the magnet link" : "");
        return 0;
    case qv::Single_Instance::Outcome::Refused: {
        const QString text =
            QStringLiteral("Quorvane is already running with the settings in %1, and it does not answer. "
                           "This copy stops without changing them.")
                .arg(QDir::toNativeSeparators(folder));
        std::fprintf(stderr, "quorvane: %s\n", text.toLocal8Bit().constData());
        if (!headless) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvane"), text, QMessageBox::Ok);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        }
        return 1;
    }
    }

    qv::Startup_Mark("settings folder chosen, single instance claimed");
    qv::Servent servent(folder);
    qv::Startup_Mark("servent made");
    const bool first_run = !QFileInfo::exists(servent.files().Ini_Path());
    qv::Seed_First_Run_Settings(servent.files().Ini_Path(),
                                QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    if (command_line.port >= 0)
        servent.connections().Set_Run_Port(command_line.port);
    std::unique_ptr<qv::frm_Main> window;
    if (!command_line.headless)
        window = std::make_unique<qv::frm_Main>(servent, qv::frm_Main::View_Building::When_First_Shown);
    qv::Startup_Mark("main window made");
    qv::Headless_Prompts headless_prompts;
    if (headless)
        servent.Set_Prompts(&headless_prompts);
    instance.on_request = [&window, headless] {
        if (headless)
            std::fprintf(stderr, "quorvane: a second start asked for the window.\n");
        if (!window)
            return;
        window->showNormal();
        window->raise();
        window->activateWindow();
    };

    // SIGTERM and SIGINT run the same orderly shutdown as closing the window.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) == 0) {
        auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char b;
            [[maybe_unused]] auto n = ::read(signal_pipe[0], &b, 1);
            if (!servent.Shutting_Down)
                servent.Form_Unload();
            QCoreApplication::quit();
        });
        struct sigaction sa = {};
        sa.sa_handler = On_Signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }

    servent.Form_Load();
    qv::Startup_Mark("start-up done");
    // A signal that came while the start-up let events run has shut the
    // servent down already, before the loop that its quit was meant for.
    if (servent.Shutting_Down)
        return 0;
    qv::State_Autosave autosave(servent);
    // A first start says how to begin; nobody would see it without a display.
    if (window && first_run && !headless) {
        auto* welcome = new qv::Welcome_Page(servent, window.get());
        welcome->setAttribute(Qt::WA_DeleteOnClose);
        welcome->show();
    }
    const auto open_magnet = [&servent, &window](const qv::Magnet& magnet) {
        const qv::Magnet_Outcome done = qv::Open_Magnet(servent, magnet);
        std::fprintf(stderr, "quorvane: magnet link: %s\n", qv::Printable(done.text).toLocal8Bit().constData());
        if (!window)
            return;
        // The window shows where the link went: the download, or the search
        // in its slot; a link that could not be used says why.
        if (done.kind == qv::Magnet_Outcome::Download) {
            window->Show_View(2);
        } else if (done.kind == qv::Magnet_Outcome::Search) {
            window->Show_View(3);
            window->opt_Search_Click(done.slot);
        } else {
            // Not modal: the link came from another program, and the servent goes on meanwhile.
            auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Magnet Link"),
                                        QStringLiteral("This magnet link cannot be used: ") + done.text + u'.',
                                        QMessageBox::Ok, window.get());
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    };
    if (command_line.magnet)
        open_magnet(*command_line.magnet);
    // A later start's link: read again here, as any text from outside is.
    // Links handed on while the start-up ran waited for this, and go now.
    instance.Set_On_Magnet([&open_magnet](const QString& link) {
        QString why;
        if (const std::optional<qv::Magnet> magnet = qv::Parse_Magnet(link, &why))
            open_magnet(*magnet);
        else
            std::fprintf(stderr, "quorvane: a handed-on magnet link was refused: %s\n",
                         qv::Printable(why).toLocal8Bit().constData());
    });
#ifdef QV_SCREENSHOT_HOOK
    if (window)
        qv::Install_Screenshot_Hook(*window);
#endif
    return app.exec();
}
