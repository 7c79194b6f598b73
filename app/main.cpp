// The program: one servent and its main window. Keeps quorvane.ini and
// quorvane.net beside the executable.
#include "core/epoll_dispatcher.h"
#include "core/process_state.h"
#include "ui/frm_main.h"
#ifdef QV_SCREENSHOT_HOOK
#include "ui/screenshot_hook.h"
#endif

#include <QApplication>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <csignal>
#include <cstdio>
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
    app.setQuitOnLastWindowClosed(false);
    // The skin colours every control through the palette; this style honours it everywhere.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    qv::Servent servent(QCoreApplication::applicationDirPath());
    qv::frm_Main window(servent);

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
#ifdef QV_SCREENSHOT_HOOK
    qv::Install_Screenshot_Hook(window);
#endif
    return app.exec();
}
