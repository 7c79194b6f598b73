// The start-up reference: a minimal Qt program that shows one window holding
// one label, lets its first events run, and then dials 127.0.0.1 at the port
// it is given, the way the program dials its first connection once its window
// is shown. The label is there because a window a user would see shows text,
// and the first text drawn pays for the font set-up; QV_BENCH_BARE_WINDOW=1
// leaves it out, for the figure against a window that draws nothing.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    if (qEnvironmentVariableIsEmpty("QV_BENCH_BARE_WINDOW")) {
        auto* label = new QLabel(QStringLiteral("Ready."), &window);
        label->move(10, 10);
    }
    window.show();
    QCoreApplication::processEvents();
    if (argc > 1) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(std::atoi(argv[1])));
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(fd);
    }
    return 0;
}
