// Start-up: the time from starting the program (offscreen, an empty share) to
// its window shown, against a minimal Qt program that shows one window with
// one line of text (a window a user would see shows text, and the first text
// drawn pays the font set-up). Both
// are timed from the moment the process is spawned until it dials 127.0.0.1:
// the program dials its first connection (the new-connection box's default,
// 127.0.0.1:6346) right after its window's first paint, and scans its empty
// share behind the dial; the minimal program dials the same port right after
// showing its window.
#include "bench_program.h"
#include "bench_rows.h"

#include <QCoreApplication>
#include <fcntl.h>
#include <poll.h>

using namespace qv::bench;

namespace {

constexpr int First_Connection_Port = 6346;
const std::string Target = "<= 1.50x";

// Takes the connections still waiting on listener: a program that dials again
// after its first connection was taken must not time the next one at once.
void Drain(int listener)
{
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        ::close(fd);
    }
}

// Seconds from the spawn to the first connection on listener; 0 when none came.
double Time_To_Dial(const QString& executable, const std::vector<std::string>& args, int listener)
{
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    Drain(listener);
    const double t0 = Wall_Seconds();
    Child child(executable, args);
    if (child.Pid() <= 0)
        return 0;
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0)
        return 0;
    const double t = Wall_Seconds() - t0;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string name = "start-up: spawn to window shown, empty share (vs minimal Qt window with a label)";
    int port = First_Connection_Port;
    const int listener = Listen_Loopback(port, 16);
    if (listener < 0) {
        Print_Failed_Row(name, "port 6346 of 127.0.0.1 is taken", Target);
        return 1;
    }
    Program_Folder folder(QStringLiteral(QV_PROGRAM));
    if (!folder.Ok()) {
        Print_Failed_Row(name, "the program is not built", Target);
        return 1;
    }
    double ours = 1e300, minimal = 1e300;
    for (int k = 0; k < 7; ++k) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (k % 2 == 0)) {
                folder.Write_Settings({{"port", QString::number(Free_Port())}, {"keepupnet", "0"}});
                const double t = Time_To_Dial(folder.Executable(), {}, listener);
                ours = t > 0 ? std::min(ours, t) : ours;
            } else {
                const double t =
                    Time_To_Dial(QStringLiteral(QV_MIN_WINDOW), {std::to_string(First_Connection_Port)}, listener);
                minimal = t > 0 ? std::min(minimal, t) : minimal;
            }
        }
    }
    ::close(listener);
    if (ours > 1e299 || minimal > 1e299) {
        Print_Failed_Row(name, ours > 1e299 ? "the program never dialled" : "the minimal program never dialled",
                         Target);
        return 1;
    }
    Print_Row({name, Time_Text(ours), Time_Text(minimal), Ratio_Text(ours / minimal), Target, ours / minimal <= 1.5});
    return 0;
}
