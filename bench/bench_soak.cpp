// Soak: the program under 50 peers that relay pings and queries through it for
// a bounded time, with churn (a few peers dropped and dialled again every
// second). Prints the program's resident memory once a minute (or ten times in
// a shorter run) and the slope of those samples after the first; the row is met
// when memory stays flat. The program runs as a child process on the offscreen
// platform; the peers are plain sockets of this process on 127.0.0.1.
//
//   bench_soak [--seconds N]   600 by default
#include "bench_program.h"
#include "bench_rows.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

using namespace qv::bench;

namespace {

constexpr int Peers = 50;
constexpr int Churn_Per_Second = 5;
constexpr int Descriptors_Per_Peer_Per_Tick = 1; // a tick is 10 ms: 100 a second each
// Memory is flat when the samples after the first grow by less than this a minute.
constexpr double Flat_Slope = 256 * 1024.0;

struct Peer {
    int fd = -1;
    bool ready = false; // past the handshake
    std::string in;     // the handshake answer while it arrives
    uint32_t serial = 0;
};

bool Dial(Peer& p, int port)
{
    static const char connect_line[] = "GNUTELLA CONNECT/0.4\n\n";
    p = Peer{};
    p.fd = Dial_Loopback(port);
    if (p.fd < 0)
        return false;
    Write_All(p.fd, connect_line, sizeof connect_line - 1);
    Set_Nonblocking(p.fd);
    return true;
}

void Drop(Peer& p)
{
    if (p.fd >= 0)
        ::close(p.fd);
    p = Peer{};
}

// Reads what arrived: the handshake answer first, then relayed copies and
// answers, which are thrown away. False when the program closed the peer.
bool Read_Some(Peer& p)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(p.fd, buf, sizeof buf);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (!p.ready) {
            p.in.append(buf, size_t(n));
            if (p.in.find("\n\n") != std::string::npos)
                p.ready = true;
        }
    }
}

// New pings and queries; a full send buffer skips the rest of this tick.
void Send_Some(Peer& p, int peer_number)
{
    std::string out;
    for (int k = 0; k < Descriptors_Per_Peer_Per_Tick; ++k, ++p.serial)
        Append_Descriptor(out, peer_number, p.serial + uint32_t(peer_number) * 100000000u, p.serial % 2 == 1);
    [[maybe_unused]] const ssize_t n = ::send(p.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Least-squares slope of the samples, in bytes a minute.
double Slope_Per_Minute(const std::vector<std::pair<double, double>>& samples)
{
    const double n = double(samples.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [t, y] : samples) {
        sx += t;
        sy += y;
        sxx += t * t;
        sxy += t * y;
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d * 60.0 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 600;
    for (int k = 1; k + 1 < argc; ++k) {
        if (std::string(argv[k]) == "--seconds")
            seconds = std::max(10.0, std::atof(argv[k + 1]));
    }
    const std::string name = "soak: 50 peers relaying with churn, resident memory slope over the second half";
    const std::string target = "< 256 KB/min";
    Program_Folder folder(QStringLiteral(QV_PROGRAM));
    if (!folder.Ok()) {
        Print_Failed_Row(name, "the program is not built", target);
        return 1;
    }
    const int port = Free_Port();
    folder.Write_Settings({{"port", QString::number(port)}, {"keepupnet", "0"}, {"incomingnet", "2000"}});
    Child child(folder.Executable());
    std::vector<Peer> peers(Peers);
    for (int k = 0; k < 300 && !Dial(peers[0], port); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (peers[0].fd < 0) {
        Print_Failed_Row(name, "the program did not listen", target);
        return 1;
    }
    for (int k = 1; k < Peers; ++k)
        Dial(peers[size_t(k)], port);

    const double interval = std::min(60.0, seconds / 10);
    std::mt19937 random(12345);
    std::vector<std::pair<double, double>> samples; // seconds since start, bytes
    uint64_t redials = 0, closed_by_program = 0;
    const double start = Wall_Seconds();
    double next_sample = start + interval, next_churn = start + 1;
    std::fprintf(stderr, "soak: %d peers for %.0f s, a sample every %.0f s\n", Peers, seconds, interval);
    while (Wall_Seconds() - start < seconds && child.Running()) {
        for (int k = 0; k < Peers; ++k) {
            Peer& p = peers[size_t(k)];
            if (p.fd < 0 || !Read_Some(p)) {
                closed_by_program += p.fd >= 0;
                Drop(p);
                Dial(p, port);
                ++redials;
                continue;
            }
            if (p.ready)
                Send_Some(p, k);
        }
        const double now = Wall_Seconds();
        if (now >= next_churn) {
            for (int c = 0; c < Churn_Per_Second; ++c) {
                Peer& p = peers[random() % Peers];
                Drop(p);
                Dial(p, port);
                ++redials;
            }
            next_churn += 1;
        }
        if (now >= next_sample) {
            const double rss = Resident_Bytes(child.Pid());
            samples.emplace_back(now - start, rss);
            std::fprintf(stderr, "soak: %4.0f s  resident %s\n", now - start, Bytes_Text(rss).c_str());
            next_sample += interval;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool running = child.Running();
    for (Peer& p : peers)
        Drop(p);
    if (!running || samples.size() < 3) {
        Print_Failed_Row(name, running ? "too few samples" : "the program ended", target);
        return 1;
    }
    // The first half holds the warm-up (the allocator's arenas, the routing table and the
    // host catcher filling up to their bounds); the slope is of the second half.
    const std::vector<std::pair<double, double>> after(samples.begin() + std::ptrdiff_t(samples.size() / 2),
                                                       samples.end());
    const double slope = Slope_Per_Minute(after);
    std::fprintf(stderr, "soak: %llu dials again (%llu after the program closed a peer)\n",
                 static_cast<unsigned long long>(redials), static_cast<unsigned long long>(closed_by_program));
    const std::string sign = slope < 0 ? "-" : "+";
    Print_Row({name, sign + Bytes_Text(std::abs(slope)) + "/min (" + Bytes_Text(samples.back().second) + " at the end)",
               Bytes_Text(samples.front().second) + " first", "-", target, slope < Flat_Slope});
    return 0;
}
