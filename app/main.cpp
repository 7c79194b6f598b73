// The program: one servent and its window. Keeps quorvane.ini and
// quorvane.net beside the executable.
#include "core/process_state.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

void On_Signal(int)
{
    const char b = 1;
    [[maybe_unused]] auto n = ::write(signal_pipe[1], &b, 1);
}

class Minimal_Window : public QWidget, public qv::Window_Hooks {
public:
    explicit Minimal_Window(qv::Servent& s) : s_(s) { resize(542, 486); }
    void Set_Title(const QString& t) override { setWindowTitle(t); }
    void Set_Busy(bool on) override { setEnabled(!on); }
    void Let_Window_Events_Run() override { QCoreApplication::processEvents(); }
    void Show_Window(bool minimized) override { minimized ? showMinimized() : show(); }
    void Hide_Window() override { hide(); }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        s_.Form_Unload();
        e->accept();
        QCoreApplication::quit();
    }

private:
    qv::Servent& s_;
};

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
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    qv::Servent servent(QCoreApplication::applicationDirPath());
    Minimal_Window window(servent);
    servent.Set_Window(&window);

    // SIGTERM and SIGINT run the same orderly shutdown as closing the window.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) == 0) {
        auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char b;
            [[maybe_unused]] auto n = ::read(signal_pipe[0], &b, 1);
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
    return app.exec();
}
