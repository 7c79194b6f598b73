#pragma once
// Loopback pieces of the network benchmarks: a started servent in a temp
// folder that listens on 127.0.0.1, raw peers driven from a thread of their
// own with plain sockets, and the minimal epoll forwarder the relay figures are
// compared with. Nothing here dials anything but 127.0.0.1.
#include "engine/servent.h"
#include "protocol/descriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qv::bench {

// A listening TCP socket on 127.0.0.1 at the given port, or at one the system
// picks when port is 0 (written back into port).
inline int Listen_Loopback(int& port, int backlog = 1024)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A port on 127.0.0.1 that is free right now.
inline int Free_Port()
{
    int port = 0;
    const int fd = Listen_Loopback(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// A blocking connection to 127.0.0.1:port, -1 when refused.
inline int Dial_Loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void Set_Nonblocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

inline void Set_No_Delay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

inline bool Write_All(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Reads exactly n bytes, blocking; false on a close or an error.
inline bool Read_All(int fd, char* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::read(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Writes key=value lines into [Quorvane] of a settings file (CR LF).
inline void Write_Settings(const QString& path, const QMap<QString, QString>& values)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray text = "[Quorvane]\r\n";
    for (auto it = values.begin(); it != values.end(); ++it)
        text += it.key().toLatin1() + '=' + it.value().toLatin1() + "\r\n";
    f.write(text);
}

// A complete servent started in a temp folder of its own: it listens on a free
// port of 127.0.0.1, advertises 127.0.0.1, shares an empty folder, keeps no
// outgoing connection up and dials nothing.
struct Bench_Servent {
    explicit Bench_Servent(const QMap<QString, QString>& extra = {})
    {
        QDir(dir.path()).mkpath(QStringLiteral("share"));
        port = Free_Port();
        QMap<QString, QString> v;
        v["version"] = "0700";
        v["port"] = QString::number(port);
        v["keepupnet"] = "0";
        v["incomingnet"] = "2000";
        v["force_IP"] = "1";
        v["forced_IP"] = "127.0.0.1";
        v["databasepath"] = dir.filePath(QStringLiteral("share"));
        v["downloadpath"] = dir.filePath(QStringLiteral("downloads"));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            v[it.key()] = it.value();
        Write_Settings(dir.filePath(QStringLiteral("quorvane.ini")), v);
        s = std::make_unique<Servent>(dir.path());
        s->C.txt_New_Connection.clear();
        s->Form_Load();
        s->C.txt_New_Connection.clear();
    }
    ~Bench_Servent()
    {
        if (s && !s->Shutting_Down)
            s->Form_Unload();
    }
    // Connections past their handshake.
    int Peers() const
    {
        int n = 0;
        for (int i = 0; i <= s->connections().Max_Sock; ++i)
            n += s->connections().Has_Rec(i) && s->connections().Rec(i).Negotiated &&
                 s->connections().Rec(i).Connection_Type == Type_Incoming;
        return n;
    }
    // Records in use (connections accepted, handshake or not).
    int In_Use() const
    {
        int n = 0;
        for (int i = 0; i <= s->connections().Max_Sock; ++i)
            n += s->connections().Has_Rec(i) && s->connections().Rec(i).In_Use;
        return n;
    }
    QTemporaryDir dir;
    int port = 0;
    std::unique_ptr<Servent> s;
};

// Runs the event loop of this thread until done() holds or limit_s pass.
inline bool Run_Until(const std::function<bool()>& done, double limit_s)
{
    QTimer tick; // wakes a waiting loop now and then to look at done()
    tick.start(5);
    const auto t0 = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > limit_s)
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// ---- Descriptors the raw peers send ----

// A ping or a query with TTL 7 whose message ID carries the peer and a serial
// number, so every descriptor of a run is new to the servent.
inline void Append_Descriptor(std::string& out, int peer, uint32_t serial, bool query)
{
    char d[64];
    std::memset(d, 0, sizeof d);
    std::memcpy(d, &serial, 4);
    d[4] = char(peer);
    d[5] = char(peer >> 8);
    d[6] = char(0x5A);
    d[15] = char(0xA5);
    d[16] = char(query ? Fn_Query : Fn_Ping);
    d[17] = 7;
    d[18] = 0;
    int length = 0;
    if (query) {
        // Texts differ from the first character on: the servent bans a text
        // that repeats, and judges repeats on the first characters.
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%u-%d relay query", serial, peer);
        length = 2 + n + 1; // minimum speed, the text and its NUL
        std::memcpy(d + Header_Size + 2, text, size_t(n) + 1);
    }
    d[19] = char(length);
    out.append(d, size_t(Header_Size + length));
}

// ---- The raw peers ----

struct Drive_Plan {
    int port = 0;
    int peers = 3;         // connections past the handshake that send and read
    int idle = 0;          // further connections opened first, that never send a byte
    int listeners = 0;     // further connections past the handshake that only read: each gets every relay
    int per_peer = 30000;  // descriptors each peer sends, pings and queries in turn
    int window = 1200;     // descriptors sent but not yet seen relayed, at most
    bool handshake = true; // the servent wants the connect line; the forwarder does not
    double limit_s = 60;   // the whole run gives up after this
    double flood_s = 0;    // when set, the peers send for this long whatever per_peer says
};

struct Drive_Result {
    bool ok = false;
    std::string error;
    double seconds = 0;   // from the first descriptor sent to the last copy read
    uint64_t sent = 0;    // descriptors sent by the peers
    uint64_t copies = 0;  // relayed pings and queries read by the peers
    uint64_t answers = 0; // pongs and anything else read
};

// The peers: they connect (idle ones first), shake hands, then send their
// descriptors while reading everything that comes back, keeping at most
// `window` descriptors on their way. Runs on the calling thread; the servent
// or forwarder runs on another.
class Peer_Driver {
public:
    explicit Peer_Driver(const Drive_Plan& plan) : plan_(plan) {}
    ~Peer_Driver()
    {
        for (int fd : idle_fds_)
            ::close(fd);
        for (auto& p : peers_)
            ::close(p.fd);
        if (ep_ >= 0)
            ::close(ep_);
    }
    // Connects the idle connections and the peers; answers false on a failure.
    bool Connect(std::string& error)
    {
        for (int k = 0; k < plan_.idle; ++k) {
            const int fd = Dial_Loopback(plan_.port);
            if (fd < 0) {
                error = "an idle connection was refused";
                return false;
            }
            idle_fds_.push_back(fd);
        }
        for (int k = 0; k < plan_.peers + plan_.listeners; ++k) {
            const int fd = Dial_Loopback(plan_.port);
            if (fd < 0) {
                error = "a peer connection was refused";
                return false;
            }
            Set_No_Delay(fd);
            if (plan_.handshake) {
                static const char connect_line[] = "GNUTELLA CONNECT/0.4\n\n";
                static const char ok_line[] = "GNUTELLA OK\n\n";
                char answer[sizeof ok_line - 1];
                if (!Write_All(fd, connect_line, sizeof connect_line - 1) || !Read_All(fd, answer, sizeof answer) ||
                    std::memcmp(answer, ok_line, sizeof answer) != 0) {
                    ::close(fd);
                    error = "the handshake failed";
                    return false;
                }
            }
            Set_Nonblocking(fd);
            Peer p;
            p.fd = fd;
            p.quota = k < plan_.peers ? uint64_t(plan_.per_peer) : 0;
            peers_.push_back(std::move(p));
        }
        return true;
    }
    // Sends and reads until every copy came back; the peers must be connected.
    Drive_Result Run()
    {
        Drive_Result r;
        ep_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (size_t k = 0; k < peers_.size(); ++k) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = uint32_t(k);
            ::epoll_ctl(ep_, EPOLL_CTL_ADD, peers_[k].fd, &ev);
        }
        uint64_t total = uint64_t(plan_.per_peer) * uint64_t(plan_.peers);
        const uint64_t fan = peers_.size() - 1;
        uint64_t expected = total * fan;
        const double t0 = Now();
        const double give_up = t0 + plan_.limit_s;
        std::vector<char> in(256 * 1024);
        while (r.copies < expected) {
            if (plan_.flood_s > 0 && total > r.sent && Now() - t0 > plan_.flood_s) {
                // The flood is over: what was sent is all that comes back.
                total = r.sent;
                expected = total * fan;
                for (Peer& p : peers_)
                    p.quota = std::min(p.quota, p.sent);
                continue;
            }
            if (Now() > give_up) {
                r.error =
                    "timed out with " + std::to_string(r.copies) + " of " + std::to_string(expected) + " copies back";
                r.seconds = Now() - t0;
                return r;
            }
            // Fill: more descriptors while the window allows, a batch to each peer in turn.
            while (r.sent < total && r.sent - r.copies / fan + Batch <= uint64_t(plan_.window)) {
                Peer& p = peers_[next_peer_];
                next_peer_ = (next_peer_ + 1) % size_t(plan_.peers);
                if (p.sent >= p.quota)
                    continue;
                for (int b = 0; b < Batch && p.sent < p.quota; ++b) {
                    Append_Descriptor(p.out, int(&p - peers_.data()), uint32_t(p.sent), p.sent % 2 == 1);
                    ++p.sent;
                    ++r.sent;
                }
            }
            bool pending = false;
            for (Peer& p : peers_) {
                if (!Flush(p, r))
                    return r;
                pending = pending || !p.out.empty();
            }
            epoll_event events[64];
            const int n = ::epoll_wait(ep_, events, 64, pending ? 0 : 20);
            for (int k = 0; k < n; ++k) {
                Peer& p = peers_[events[k].data.u32];
                for (;;) {
                    const ssize_t got = ::read(p.fd, in.data(), in.size());
                    if (got > 0) {
                        Count(p, in.data(), size_t(got), r);
                        if (size_t(got) < in.size())
                            break;
                        continue;
                    }
                    if (got < 0 && (errno == EAGAIN || errno == EINTR))
                        break;
                    r.error = "a peer connection was closed";
                    r.seconds = Now() - t0;
                    return r;
                }
            }
        }
        r.seconds = Now() - t0;
        r.ok = true;
        return r;
    }

private:
    static constexpr int Batch = 16;
    struct Peer {
        int fd = -1;
        uint64_t quota = 0; // descriptors it sends
        uint64_t sent = 0;
        std::string out;
        size_t out_done = 0;
        std::string partial; // the start of a descriptor not yet whole
    };
    static double Now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    bool Flush(Peer& p, Drive_Result& r)
    {
        while (p.out_done < p.out.size()) {
            const ssize_t k = ::write(p.fd, p.out.data() + p.out_done, p.out.size() - p.out_done);
            if (k > 0) {
                p.out_done += size_t(k);
                continue;
            }
            if (k < 0 && (errno == EAGAIN || errno == EINTR))
                return true;
            r.error = "a peer could not send";
            return false;
        }
        p.out.clear();
        p.out_done = 0;
        return true;
    }
    // Frames what arrived and counts the descriptors.
    static void Count(Peer& p, const char* data, size_t n, Drive_Result& r)
    {
        p.partial.append(data, n);
        size_t at = 0;
        while (p.partial.size() - at >= size_t(Header_Size)) {
            const auto* h = reinterpret_cast<const unsigned char*>(p.partial.data() + at);
            const size_t whole = size_t(Header_Size) + read_u32_le(h + 19);
            if (p.partial.size() - at < whole)
                break;
            if (h[16] == Fn_Ping || h[16] == Fn_Query)
                ++r.copies;
            else
                ++r.answers;
            at += whole;
        }
        p.partial.erase(0, at);
    }

    Drive_Plan plan_;
    std::vector<int> idle_fds_;
    std::vector<Peer> peers_;
    size_t next_peer_ = 0;
    int ep_ = -1;
};

// ---- The reference: a minimal epoll forwarder ----

// Takes `peers` connections and relays every whole descriptor one of them
// sends to all the others, byte for byte: no routing table, no answers, no
// event drain. What a relay costs when it does nothing but relay.
class Epoll_Forwarder {
public:
    explicit Epoll_Forwarder(int peers) : peers_(peers) { listen_fd_ = Listen_Loopback(port_); }
    ~Epoll_Forwarder()
    {
        for (auto& c : conns_)
            ::close(c.fd);
        if (listen_fd_ >= 0)
            ::close(listen_fd_);
    }
    int Port() const { return port_; }
    // Serves until stop holds. All the peers are taken before any byte is
    // relayed, so no peer misses a copy for having been accepted late.
    void Serve(const std::atomic<bool>& stop)
    {
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        while (int(conns_.size()) < peers_ && !stop.load()) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            Set_No_Delay(fd);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = uint32_t(conns_.size());
            Conn c;
            c.fd = fd;
            conns_.push_back(std::move(c));
            ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        }
        std::vector<char> in(256 * 1024);
        while (!stop.load(std::memory_order_relaxed)) {
            epoll_event events[128];
            const int n = ::epoll_wait(ep, events, 128, 20);
            for (int k = 0; k < n; ++k) {
                Conn& c = conns_[events[k].data.u32];
                const ssize_t got = ::read(c.fd, in.data(), in.size());
                if (got <= 0)
                    continue;
                c.partial.append(in.data(), size_t(got));
                // Whole descriptors only, so copies from two senders never interleave.
                size_t at = 0;
                while (c.partial.size() - at >= size_t(Header_Size)) {
                    const auto* h = reinterpret_cast<const unsigned char*>(c.partial.data() + at);
                    const size_t whole = size_t(Header_Size) + read_u32_le(h + 19);
                    if (c.partial.size() - at < whole)
                        break;
                    at += whole;
                }
                if (at == 0)
                    continue;
                for (Conn& o : conns_)
                    if (&o != &c)
                        Write_All_Blocking(o.fd, c.partial.data(), at);
                c.partial.erase(0, at);
            }
        }
        ::close(ep);
    }

private:
    struct Conn {
        int fd = -1;
        std::string partial;
    };
    // The peers read all the time, so a full send buffer empties soon.
    static void Write_All_Blocking(int fd, const char* p, size_t n)
    {
        while (n > 0) {
            const ssize_t k = ::write(fd, p, n);
            if (k > 0) {
                p += k;
                n -= size_t(k);
            } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return;
            }
        }
    }
    int peers_;
    int port_ = 0;
    int listen_fd_ = -1;
    std::vector<Conn> conns_;
};

} // namespace qv::bench
