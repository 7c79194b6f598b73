// Transfers over 127.0.0.1, end to end:
//   upload    a 20 MB shared file served at the fastest throttle to a plain
//             client; bytes per second against the ceiling the throttle sets
//             (one 8192-byte chunk every 5 ms, 1,638,400 bytes per second);
//   download  a 500 MB file received from a minimal HTTP server through the
//             whole download path (the push, the GIV line, the request, the
//             reply header, every arrival written to disk), against curl -o
//             fetching the same file from the same server in the same run.
// The servent runs on this thread, on its own event dispatcher as the headless
// program does; the client and the server run on a second thread with plain
// blocking sockets.
#include "bench_net.h"
#include "bench_rows.h"
#include "core/epoll_dispatcher.h"
#include "transfers/format.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <cstring>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <thread>

using namespace qv;
using namespace qv::bench;

namespace {

const QString Offerer_ID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

// A file of `size` bytes of a repeating pattern.
bool Make_File(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int k = 0; k < block.size(); ++k)
        block[k] = char((k * 7 + k / 4093) % 251);
    for (qint64 left = size; left > 0; left -= block.size())
        if (f.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    return true;
}

bool Same_Files(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

// ---- The minimal HTTP server ----

// Reads a request up to its blank line; `start` is the range start it asks
// for, 0 without one.
bool Read_Request(int fd, long long& start)
{
    std::string request;
    char c[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, c, sizeof c);
        if (n <= 0)
            return false;
        request.append(c, size_t(n));
    }
    start = 0;
    const size_t range = request.find("bytes=");
    if (range != std::string::npos)
        start = std::atoll(request.c_str() + range + 6);
    return true;
}

// Answers with the file from `start`: a length header for the whole file, a
// range header and the part's length from an offset; then closes.
void Serve(int fd, const std::string& file, long long start)
{
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(in, &st);
    const long long size = st.st_size;
    std::string header = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (start > 0)
        header += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" +
                  std::to_string(size) + "\r\n";
    header += "Content-Length: " + std::to_string(size - start) + "\r\n\r\n";
    Write_All(fd, header.data(), header.size());
    off_t offset = off_t(start);
    while (offset < size) {
        const ssize_t n = ::sendfile(fd, in, &offset, size_t(size - offset));
        if (n <= 0 && errno != EINTR)
            break;
    }
    ::close(in);
    ::shutdown(fd, SHUT_WR);
    char drain[256];
    while (::read(fd, drain, sizeof drain) > 0) {
    }
    ::close(fd);
}

// ---- Upload ----

struct Upload_Figure {
    bool ok = false;
    std::string error;
    double bytes_per_second = 0;
};

Upload_Figure Upload_Round(const QString& folder, qint64 size)
{
    Upload_Figure f;
    Bench_Servent u;
    const QString path = folder + QStringLiteral("/upload.bin");
    u.s->Library.Add_Shared_File(QStringLiteral("upload.bin"), path, double(size));
    u.s->uploads().Set_sld_Throttle(5);
    u.s->uploads().Set_txt_MaxUL(QStringLiteral("4"));

    std::atomic<bool> done{false};
    long long received = 0;
    double seconds = 0;
    std::thread client([&] {
        const int fd = Dial_Loopback(u.port);
        if (fd < 0) {
            f.error = "the servent refused the connection";
            done = true;
            return;
        }
        const char request[] = "GET /get/1/upload.bin HTTP/1.0\r\nUser-Agent: bench\r\n\r\n";
        const double t0 = Wall_Seconds();
        Write_All(fd, request, sizeof request - 1);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            received += n;
        }
        seconds = Wall_Seconds() - t0;
        ::close(fd);
        done = true;
    });
    Run_Until([&] { return done.load(); }, 120);
    client.join();
    if (f.error.empty() && received < size) // the body, behind the reply header
        f.error = "the client got " + std::to_string(received) + " bytes";
    f.ok = f.error.empty() && seconds > 0;
    f.bytes_per_second = f.ok ? double(size) / seconds : 0;
    return f;
}

void Upload_Row(const QString& folder)
{
    const std::string name = "upload: 20 MB file at the fastest throttle (vs ceiling 8192 B per 5 ms tick)";
    const qint64 size = 20LL * 1024 * 1024;
    if (!Make_File(folder + QStringLiteral("/upload.bin"), size)) {
        Print_Failed_Row(name, "the file cannot be written", "<= 1.10x");
        return;
    }
    const double ceiling = 8192.0 * 1000.0 / 5.0;
    // One round: the throttle, not the machine, sets this figure. The ratio is
    // the time taken over the time at the ceiling; the target leaves room for
    // the system's timer slack, a 5 ms wait on a busy machine often ending a
    // fraction of a millisecond late.
    const Upload_Figure f = Upload_Round(folder, size);
    QFile::remove(folder + QStringLiteral("/upload.bin"));
    if (!f.ok) {
        Print_Failed_Row(name, f.error, "<= 1.10x");
        return;
    }
    const double ratio = ceiling / f.bytes_per_second;
    Print_Row({name, Rate_Text(f.bytes_per_second, "B/s"), Rate_Text(ceiling, "B/s"), Ratio_Text(ratio), "<= 1.10x",
               ratio <= 1.10});
}

// ---- Download ----

// Ours: the servent downloads the file through a push. The server answers
// the push the way a firewalled servent does: it connects to the servent's
// listener, announces the file with a GIV line and serves the request that
// comes back.
double Ours_Download(const QString& folder, const std::string& file, qint64 size, std::string& error)
{
    Bench_Servent d;
    const QString downloads = folder + QStringLiteral("/ours");
    QDir().mkpath(downloads);
    d.s->C.Save_Path = downloads;
    d.s->downloads().Queue_Download(QStringLiteral("big.bin"), double(size),
                                    QStringLiteral("127.0.0.1:0:1:") + Offerer_ID + QStringLiteral(":0"));
    if (d.s->downloads().lv_Download.Sub(QStringLiteral("big.bin"), Col_Status) != QLatin1String("Requesting Push")) {
        error = "the download did not wait for its push";
        return 0;
    }
    std::atomic<bool> served{false};
    const double t0 = Wall_Seconds();
    std::thread server([&] {
        const int fd = Dial_Loopback(d.port);
        const std::string giv = "GIV 1:" + Offerer_ID.toStdString() + "/big.bin\n\n";
        long long start = 0;
        if (fd >= 0 && Write_All(fd, giv.data(), giv.size()) && Read_Request(fd, start))
            Serve(fd, file, start);
        else if (fd >= 0)
            ::close(fd);
        served = true;
    });
    const bool finished = Run_Until([&] { return served.load() && d.s->downloads().Downloads_Running == 0; }, 300);
    const double seconds = Wall_Seconds() - t0;
    server.join();
    const QString got = downloads + QStringLiteral("/big.bin");
    if (!finished ||
        d.s->downloads().lv_Download.Sub(QStringLiteral("big.bin"), Col_Status) != QLatin1String("Complete"))
        error = "the download did not complete";
    else if (!Same_Files(got, QString::fromStdString(file)))
        error = "the downloaded file differs";
    QFile::remove(got);
    return error.empty() ? double(size) / seconds : 0;
}

// The reference: curl -o from the same server.
double Curl_Download(const QString& folder, const std::string& file, qint64 size, std::string& error)
{
    int port = 0;
    const int listener = Listen_Loopback(port);
    if (listener < 0) {
        error = "no port for the server";
        return 0;
    }
    std::thread server([&] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        long long start = 0;
        if (fd >= 0 && Read_Request(fd, start))
            Serve(fd, file, start);
        else if (fd >= 0)
            ::close(fd);
    });
    const QString out = folder + QStringLiteral("/curl.bin");
    const double t0 = Wall_Seconds();
    const int rc =
        QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), out,
                                                   QStringLiteral("http://127.0.0.1:") + QString::number(port) +
                                                       QStringLiteral("/get/1/big.bin")});
    const double seconds = Wall_Seconds() - t0;
    server.join();
    ::close(listener);
    if (rc != 0)
        error = "curl failed";
    else if (!Same_Files(out, QString::fromStdString(file)))
        error = "curl's file differs";
    QFile::remove(out);
    return error.empty() ? double(size) / seconds : 0;
}

void Download_Row(const QString& folder, int rounds)
{
    const std::string name = "download: 500 MB from a minimal HTTP server (vs curl -o, same server)";
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        Print_Failed_Row(name, "curl is not installed", "<= 1.25x");
        return;
    }
    const qint64 size = 500LL * 1024 * 1024;
    const QString source = folder + QStringLiteral("/source.bin");
    if (!Make_File(source, size)) {
        Print_Failed_Row(name, "the file cannot be written", "<= 1.25x");
        return;
    }
    const std::string file = source.toStdString();
    double ours = 0, curl = 0;
    std::string error;
    for (int k = 0; k < rounds && error.empty(); ++k) {
        // Half the rounds start with the reference. Each side starts with no
        // dirty pages left by the one before, so neither pays for the other's
        // writes going to the disk.
        for (int side = 0; side < 2 && error.empty(); ++side) {
            ::sync();
            if ((side == 0) == (k % 2 == 0))
                ours = std::max(ours, Ours_Download(folder, file, size, error));
            else
                curl = std::max(curl, Curl_Download(folder, file, size, error));
        }
    }
    QFile::remove(source);
    if (!error.empty()) {
        Print_Failed_Row(name, error, "<= 1.25x");
        return;
    }
    // The ratio is our time over curl's for the same file.
    const double ratio = curl / ours;
    Print_Row({name, Rate_Text(ours, "B/s"), Rate_Text(curl, "B/s"), Ratio_Text(ratio), "<= 1.25x", ratio <= 1.25});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setEventDispatcher(new Epoll_Dispatcher);
    QCoreApplication app(argc, argv);
    // Arguments: the rows to run (upload, download), both by default; --rounds N
    // (download rounds, each side once a round; the best of each is kept).
    int rounds = 3;
    const std::vector<std::string> rows = Rows_Asked(argc, argv, {"upload", "download"}, rounds);
    QTemporaryDir folder;
    for (const std::string& row : rows) {
        if (row == "upload")
            Upload_Row(folder.path());
        else if (row == "download")
            Download_Row(folder.path(), rounds);
    }
    return 0;
}
