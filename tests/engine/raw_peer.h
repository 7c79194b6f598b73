#pragma once
// Peers on plain POSIX sockets, for tests that run them on threads of their
// own beside the servent's event loop (Qt objects stay on the test's main
// thread): connecting to 127.0.0.1, whole sends and reads with time limits,
// a reset in place of a close, descriptors built and cut out of a stream, and
// the run of the servent's event loop while the threads work.
#include "support/descriptors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test::raw {

inline const std::string Connect_Line = "GNUTELLA CONNECT/0.4\n\n";
inline const std::string OK_Line = "GNUTELLA OK\n\n";
constexpr size_t Header_Size = 23;

// A connection to 127.0.0.1:port; -1 when it cannot be made. A non-blocking
// one may still be connecting when it is answered.
// With a source port, the connection leaves from it (and fails when it is taken).
inline int Connect(int port, bool blocking = true, int source_port = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    if (source_port > 0) {
        sockaddr_in from = {};
        from.sin_family = AF_INET;
        from.sin_port = htons(uint16_t(source_port));
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void Close(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Closes with a reset: the other side's next read fails with "connection reset",
// as when a peer's machine drops the connection.
inline void Reset(int& fd)
{
    if (fd < 0)
        return;
    linger l = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close(fd);
}

inline bool Wait_For(int fd, short events, int timeout_ms)
{
    pollfd p = {fd, events, 0};
    int n;
    do
        n = ::poll(&p, 1, timeout_ms);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

// Sends every byte within timeout_ms; false on an error or at the limit.
inline bool Send_All(int fd, const char* data, size_t size, int timeout_ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= size_t(n);
            continue;
        }
        if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || t.elapsed() >= timeout_ms)
            return false;
        Wait_For(fd, POLLOUT, 100);
    }
    return true;
}

inline bool Send_All(int fd, const std::string& bytes, int timeout_ms = 10000)
{
    return Send_All(fd, bytes.data(), bytes.size(), timeout_ms);
}

// Appends what arrives within timeout_ms (at least one read when data is
// there); false once the other side closed or the connection failed.
inline bool Read_Some(int fd, std::string& into, int timeout_ms)
{
    if (!Wait_For(fd, POLLIN, timeout_ms))
        return true;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
        into.append(chunk, size_t(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// Reads until `into` holds at least n bytes; false at the time limit or a close.
inline bool Read_Until(int fd, std::string& into, size_t n, int timeout_ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (into.size() < n) {
        const qint64 left = timeout_ms - t.elapsed();
        if (left <= 0 || !Read_Some(fd, into, int(std::min<qint64>(left, 100))))
            return into.size() >= n;
    }
    return true;
}

// Reads until the other side closes; false at the time limit.
inline bool Read_To_Close(int fd, std::string& into, int timeout_ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout_ms)
        if (!Read_Some(fd, into, 100))
            return true;
    return false;
}

// A message identifier of a peer of the tests: distinct for every (peer, n).
inline std::string Id(uint32_t peer, uint64_t n)
{
    std::string id(16, '\0');
    std::memcpy(id.data(), &n, 8);
    std::memcpy(id.data() + 8, &peer, 4);
    id[12] = 'q';
    id[13] = 'v';
    return id;
}

// The tests' one descriptor builder, in the strings these peers send.
inline std::string Descriptor(const std::string& id, uint8_t function, uint8_t ttl, uint8_t hops,
                              const std::string& payload = {})
{
    return test::Descriptor(function, ttl, hops, qint32(payload.size()), QByteArray::fromStdString(payload),
                            QByteArray::fromStdString(id))
        .toStdString();
}

// A query for `text`, any speed.
inline std::string Query(const std::string& id, uint8_t ttl, const std::string& text)
{
    return Descriptor(id, 0x80, ttl, 0, std::string(2, '\0') + text + '\0');
}

// Cuts the whole descriptors off the front of a stream, calling
// f(function, id, payload) for each; answers false on a length no servent
// sends (the stream is then out of step).
inline bool Cut_Descriptors(std::string& stream,
                            const std::function<void(uint8_t, const std::string&, const char*, size_t)>& f)
{
    size_t at = 0;
    bool sane = true;
    while (stream.size() - at >= Header_Size) {
        const auto* h = reinterpret_cast<const unsigned char*>(stream.data() + at);
        const uint32_t length = uint32_t(h[19]) | uint32_t(h[20]) << 8 | uint32_t(h[21]) << 16 | uint32_t(h[22]) << 24;
        if (length > 65536) {
            sane = false;
            at = stream.size();
            break;
        }
        if (stream.size() - at < Header_Size + length)
            break;
        f(h[16], stream.substr(at, 16), stream.data() + at + Header_Size, length);
        at += Header_Size + length;
    }
    stream.erase(0, at);
    return sane;
}

// Runs the test thread's event loop (the servent's) until pred holds or
// timeout_ms pass; the loop sleeps only while nothing is pending. Answers pred().
inline bool Run_Until(const std::function<bool()>& pred, int timeout_ms)
{
    if (pred())
        return true;
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred() || t.elapsed() >= timeout_ms)
            loop.quit();
    });
    check.start();
    loop.exec();
    return pred();
}

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when missing.
inline long Status_Kb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace qv::test::raw
