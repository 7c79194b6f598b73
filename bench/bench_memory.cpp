// Memory: the resident memory of the program holding 1,000 idle peer
// connections (each past its handshake, then silent), less the same program
// with none, per connection. The program runs as a child process on the
// offscreen platform with an empty share; the peers are plain sockets of this
// process.
#include "bench_program.h"
#include "bench_rows.h"

#include <QCoreApplication>
#include <thread>

using namespace qv::bench;

namespace {

constexpr int Connections = 1000;

// Waits until a connection to port is taken; false after the limit.
bool Wait_Listening(int port, double limit_s)
{
    const double give_up = Wall_Seconds() + limit_s;
    while (Wall_Seconds() < give_up) {
        const int fd = Dial_Loopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Resident memory once it has stopped moving for a while.
double Settled_Resident(pid_t pid)
{
    double last = Resident_Bytes(pid);
    for (int k = 0; k < 40; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double now = Resident_Bytes(pid);
        if (now == last)
            break;
        last = now;
    }
    return last;
}

struct Figure {
    std::string error;
    double none = 0; // bytes
    double with = 0;
};

Figure Measure(Program_Folder& folder)
{
    Figure f;
    const int port = Free_Port();
    folder.Write_Settings({{"port", QString::number(port)}, {"keepupnet", "0"}, {"incomingnet", "2000"}});
    Child child(folder.Executable());
    if (child.Pid() <= 0 || !Wait_Listening(port, 30)) {
        f.error = "the program did not listen";
        return f;
    }
    f.none = Settled_Resident(child.Pid());
    std::vector<int> peers;
    static const char connect_line[] = "GNUTELLA CONNECT/0.4\n\n";
    static const char ok_line[] = "GNUTELLA OK\n\n";
    for (int k = 0; k < Connections && f.error.empty(); ++k) {
        const int fd = Dial_Loopback(port);
        char answer[sizeof ok_line - 1];
        if (fd < 0 || !Write_All(fd, connect_line, sizeof connect_line - 1) || !Read_All(fd, answer, sizeof answer) ||
            std::memcmp(answer, ok_line, sizeof answer) != 0)
            f.error = "connection " + std::to_string(k) + " was not taken";
        if (fd >= 0)
            peers.push_back(fd);
    }
    if (f.error.empty())
        f.with = Settled_Resident(child.Pid());
    if (!child.Running())
        f.error = "the program ended";
    for (int fd : peers)
        ::close(fd);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string name = "memory: resident bytes per idle peer connection, 1,000 open (vs none open)";
    Program_Folder folder(QStringLiteral(QV_PROGRAM));
    if (!folder.Ok()) {
        Print_Failed_Row(name, "the program is not built", "< 64 KB/conn");
        return 1;
    }
    // Two rounds, the lower figure: a round can catch an allocator holding on
    // to memory it freed a moment ago.
    double per = 1e300, none = 0, with = 0;
    for (int k = 0; k < 2; ++k) {
        const Figure f = Measure(folder);
        if (!f.error.empty()) {
            Print_Failed_Row(name, f.error, "< 64 KB/conn");
            return 1;
        }
        const double p = (f.with - f.none) / Connections;
        if (p < per) {
            per = p;
            none = f.none;
            with = f.with;
        }
    }
    Print_Row({name, Bytes_Text(per) + "/conn (" + Bytes_Text(with) + ")", Bytes_Text(none), Ratio_Text(with / none),
               "< 64 KB/conn", per < 64 * 1024.0});
    return 0;
}
