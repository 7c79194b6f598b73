#include "core/socket_control.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace qv {

namespace {

class Listener_Server : public QTcpServer {
public:
    std::function<void(qintptr)> on_request;

protected:
    void incomingConnection(qintptr handle) override { on_request(handle); }
};

// How long a listener rests after a failed accept before it tries again.
constexpr int Accept_Retry_Ms = 100;

// The classic number of a system error: the Windows Sockets number plus 14000.
int Error_Number(int e)
{
    switch (e) {
    case ECONNREFUSED: return Sock_Error::Connection_Refused;
    case ETIMEDOUT: return Sock_Error::Timed_Out;
    case EHOSTUNREACH:
    case EHOSTDOWN: return Sock_Error::Host_Unreachable;
    case ENETUNREACH:
    case ENETDOWN: return Sock_Error::Network_Unreachable;
    case EADDRINUSE: return Sock_Error::Address_In_Use;
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT: return Sock_Error::Bad_Address;
    case ENOBUFS:
    case ENOMEM:
    case EMFILE:
    case ENFILE: return Sock_Error::No_Buffer_Space;
    case ENOTSOCK:
    case EBADF: return Sock_Error::Not_A_Socket;
    case ENOTCONN: return Sock_Error::Not_Connected;
    case ELOOP: return Sock_Error::Too_Many_Levels;
    default: return Sock_Error::Connection_Reset;
    }
}

QString Error_Text(int e)
{
    switch (e) {
    case ECONNREFUSED: return QStringLiteral("Connection refused");
    case ETIMEDOUT: return QStringLiteral("Network operation timed out");
    default: return QString::fromLocal8Bit(std::strerror(e));
    }
}

qint64 Now_Us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 Now_Ms()
{
    return Now_Us() / 1000;
}

// What one readiness event reads of a connection at most; level-triggered
// readiness brings the rest on the next pass, so one fast sender cannot hold
// the loop.
constexpr qint64 Read_Per_Event = 256 * 1024;
constexpr int Read_Chunk = 64 * 1024;
constexpr int Events_Per_Pass = 256;
// Data events a socket's delivery raises before the loop gets its turn; the
// rest of its bytes are delivered on a later pass. A peer that always has
// more to send never holds the event loop in one delivery. A delivery made
// while another connection's delivery is on the stack (its handler let
// events run) raises one: the delivery below it must end, and every event it
// lets run makes it longer.
constexpr int Data_Events_Per_Delivery = 4;
constexpr int Data_Events_Per_Nested_Delivery = 1;
// A graceful close whose queued bytes the other side never takes is cut off.
constexpr int Closing_Limit_Ms = 30000;

} // namespace

struct SocketControl::Conn {
    enum class State : quint8 { Looking_Up, Connecting, Connected, Closing, Closed };
    int fd = -1;
    int slot = -1; // -1 once retired
    quint64 serial = 0;
    State state = State::Closed;
    bool delivering = false;      // its data event is on the stack
    bool owed = false;            // bytes left undelivered wait for a later pass
    bool read_shut = false;       // the other side is done: the close follows the data
    bool broken = false;          // a send failed; the close event is on its way
    int shut_error = 0;           // the error that ended reading, 0 for a close
    quint32 watched = 0;          // the epoll mask in force
    qint64 read_cap = Read_Ahead; // bytes it may hold unread
    int lookup = -1;
    quint32 peer_ip = 0;
    quint16 peer_port = 0;
    bool has_peer = false;
    QByteArray in;
    quint64 taken = 0; // bytes the servent has read, ever
    std::string out;   // bytes the system has not taken yet, from out_at on
    size_t out_at = 0;
    qint64 Waiting() const { return qint64(out.size() - out_at); }
};

// Marks a call into the handler: while one runs, retired sockets are not freed.
struct SocketControl::Delivery {
    explicit Delivery(SocketControl& c) : c_(c) { ++c_.depth_; }
    ~Delivery()
    {
        if (--c_.depth_ > 0)
            return;
        c_.Flush_All_Gathered();
        if (!c_.graveyard_.empty())
            c_.Schedule_Graveyard();
        if (!c_.owed_.empty())
            c_.Schedule_Owed();
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

private:
    SocketControl& c_;
};

SocketControl::SocketControl(Handler& handler, QObject* parent) : QObject(parent), handler_(handler)
{
    listener_ = New_Listener();
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ >= 0) {
        ready_ = new QSocketNotifier(epoll_fd_, QSocketNotifier::Read, this);
        connect(ready_, &QSocketNotifier::activated, this, [this] { On_Ready(); });
    }
}

SocketControl::~SocketControl()
{
    delete ready_;
    auto drop = [this](Conn* c) {
        if (c->lookup >= 0)
            QHostInfo::abortHostLookup(c->lookup);
        Close_Descriptor(c);
        delete c;
    };
    for (Slot& slot : slots_)
        if (slot.c)
            drop(std::exchange(slot.c, nullptr));
    for (Conn* c : closing_)
        drop(c);
    for (Conn* c : graveyard_)
        if (std::find(closing_.begin(), closing_.end(), c) == closing_.end())
            drop(c);
    if (epoll_fd_ >= 0)
        ::close(epoll_fd_);
}

QTcpServer* SocketControl::New_Listener()
{
    auto* server = new Listener_Server;
    server->setParent(this);
    server->on_request = [this](qintptr handle) {
        accepted_ = false;
        {
            Delivery d(*this);
            handler_.Sock_Connection_Request(handle);
        }
        if (!accepted_)
            ::close(int(handle)); // nobody took it: the other side sees a close
    };
    // Room for a burst of connections while a long handler runs: with the
    // usual 50 the system turns the rest away and each of them waits a second
    // before trying again.
    server->setListenBacklogSize(1024);
    // A failed accept (no descriptor left, a connection aborted in the queue)
    // stops a listener for good; it takes connections again a moment later,
    // when descriptors may have been given back. Those that came meanwhile
    // wait in the queue.
    QObject::connect(server, &QTcpServer::acceptError, server, [server](QAbstractSocket::SocketError) {
        QTimer::singleShot(Accept_Retry_Ms, server, [server] {
            if (server->isListening())
                server->resumeAccepting();
        });
    });
    return server;
}

int SocketControl::Listen(int port)
{
    if (port < 0 || port > Max_Port())
        return Sock_Error::Bad_Address;
    if (port != 0 && port == Local_Port())
        return 0;
    // The new port is opened beside the old one, which is closed only once
    // the new one listens: a port that cannot be had leaves the working
    // listener as it was.
    QTcpServer* next = New_Listener();
    if (!next->listen(QHostAddress::AnyIPv4, quint16(port))) {
        const bool in_use = next->serverError() == QAbstractSocket::AddressInUseError;
        delete next;
        return in_use ? Sock_Error::Address_In_Use : Sock_Error::Bad_Address;
    }
    listener_->close();
    listener_->deleteLater();
    listener_ = next;
    listen_port_ = next->serverPort();
    return 0;
}

void SocketControl::Listener_Close()
{
    listener_->close();
    listen_port_ = 0;
}

bool SocketControl::Listening() const
{
    return listener_->isListening();
}

int SocketControl::Local_Port() const
{
    return listen_port_;
}

void SocketControl::Find_Local_Address() const
{
    // This host's own address as a peer would reach it: the first interface
    // that is up and not the loopback, else the loopback.
    local_address_ = QStringLiteral("127.0.0.1");
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        const auto flags = nif.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                local_address_ = a.toString();
                return;
            }
        }
    }
}

void SocketControl::Ensure(int i)
{
    if (i >= 0 && size_t(i) >= slots_.size())
        slots_.resize(size_t(i) + 1);
}

bool SocketControl::Is_Connected(int i) const
{
    const Conn* c = Socket(i);
    return c && c->state == Conn::State::Connected;
}

bool SocketControl::Is_Open(int i) const
{
    const Conn* c = Socket(i);
    return c && c->state != Conn::State::Closed;
}

qint64 SocketControl::Bytes_Available(int i) const
{
    const Conn* c = Socket(i);
    return c ? c->in.size() : 0;
}

QByteArray SocketControl::Read_Bytes(int i, qint64 count)
{
    Conn* c = Socket(i);
    if (!c || count <= 0 || c->in.isEmpty())
        return {};
    QByteArray taken;
    // Everything buffered is handed over as it is, without a copy; a data
    // event nearly always asks for everything there is.
    if (count >= c->in.size()) {
        taken = std::exchange(c->in, QByteArray());
    } else {
        taken = c->in.left(count);
        c->in.remove(0, count);
    }
    c->taken += quint64(taken.size());
    Watch(c); // below its bound again: reading resumes
    return taken;
}

bool SocketControl::Send_Text(int i, const QByteArray& text)
{
    Conn* c = Socket(i);
    if (!c || c->state != Conn::State::Connected)
        return false;
    Flush_Gathered(i);
    Queue(c, text.constData(), text.size());
    return true;
}

qint64 SocketControl::Send_Room(int i) const
{
    const Conn* c = Socket(i);
    if (!c || c->state != Conn::State::Connected)
        return 0;
    const Slot& slot = slots_[size_t(i)];
    const qint64 gathered = qint64(slot.gathered.size());
    // A batch under way is bounded by the room it began with (the socket has
    // only drained since); otherwise by what the socket holds.
    const qint64 room = gathered > 0 ? slot.room - gathered : Send_Queue_Limit - c->Waiting();
    return std::max<qint64>(room, 0);
}

qint64 SocketControl::Send_Unbatched(int i, const char* data, qint64 length)
{
    // A batch under way goes on without asking the socket again: it was
    // connected when the batch began (one that ends meanwhile is retired, and
    // the batch with it), and nothing has been queued in it since, so the room
    // left then still bounds the batch. A relay to many peers touches little
    // more than the batches themselves.
    if (i >= 0 && size_t(i) < slots_.size()) {
        Slot& slot = slots_[size_t(i)];
        if (!slot.gathered.empty() && length > 0 && length < Gather_Limit) {
            if (qint64(slot.gathered.size()) >= slot.room)
                return -1;
            slot.gathered.append(data, size_t(length));
            if (qsizetype(slot.gathered.size()) >= Gather_Limit)
                Flush_Gathered(i);
            return length;
        }
    }
    Conn* c = Socket(i);
    if (!c || c->state != Conn::State::Connected)
        return -1;
    Slot& slot = slots_[size_t(i)];
    if (c->Waiting() + qint64(slot.gathered.size()) >= Send_Queue_Limit)
        return -1;
    if (length <= 0)
        return 0;
    // Transfers send their own large blocks at their own pace: never gathered.
    if (depth_ > 0 && !slot.transfer && length < Gather_Limit) {
        if (gathering_.empty())
            gathering_since_ = Now_Ms();
        gathering_.push_back(i);
        slot.room = Send_Queue_Limit - c->Waiting();
        slot.gathered.append(data, size_t(length));
        if (qsizetype(slot.gathered.size()) >= Gather_Limit)
            Flush_Gathered(i);
        return length;
    }
    Flush_Gathered(i);
    Queue(c, data, length);
    return length;
}

void SocketControl::Queue(Conn* c, const char* data, qint64 length)
{
    // Written out when the loop next finds the socket writable, as a socket
    // object's write always was: a caller sending block after block fills the
    // queue up to its limit before anything leaves it.
    if (c->broken || length <= 0)
        return;
    if (c->Waiting() == 0) {
        c->out.clear();
        c->out_at = 0;
    }
    c->out.append(data, size_t(length));
    Watch(c);
}

void SocketControl::Send_Now(Conn* c, const char* data, qint64 length)
{
    if (c->broken || length <= 0)
        return;
    // Nothing queued before these bytes: they go to the system at once. What
    // it does not take now waits for the socket to become writable.
    if (c->Waiting() == 0) {
        const ssize_t sent = ::send(c->fd, data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            length -= sent;
        } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Break_Later(c);
            return;
        }
    }
    Queue(c, data, length);
}

void SocketControl::Break_Later(Conn* c)
{
    // The sender is somewhere in the servent's own code: the close reaches it
    // as an event of its own, as a close noticed while writing always did.
    c->broken = true;
    c->out.clear();
    c->out_at = 0;
    const int i = c->slot;
    const quint64 serial = c->serial;
    QMetaObject::invokeMethod(
        this,
        [this, i, serial] {
            Conn* now = Socket(i);
            if (now && now->serial == serial && now->state == Conn::State::Connected)
                Ended(now, 0, {});
        },
        Qt::QueuedConnection);
}

void SocketControl::Flush_Gathered(int i)
{
    Slot& slot = slots_[size_t(i)];
    if (slot.gathered.empty())
        return;
    Conn* c = slot.c;
    if (c && c->state == Conn::State::Connected)
        Send_Now(c, slot.gathered.data(), qint64(slot.gathered.size()));
    slot.gathered.clear(); // the storage stays for the next batch: it grows only as far as a busy peer's batches do
}

void SocketControl::Flush_All_Gathered()
{
    // A slot listed twice (gathered, handed on, gathered again) is flushed once.
    for (const int i : gathering_)
        if (size_t(i) < slots_.size())
            Flush_Gathered(i);
    gathering_.clear();
}

void SocketControl::Flush_When_Due(qint64 now_ms)
{
    if (!gathering_.empty() && now_ms - gathering_since_ >= Gather_Ms)
        Flush_All_Gathered();
}

void SocketControl::Flush_If_Due()
{
    Flush_When_Due(Now_Ms());
}

bool SocketControl::Drain_Asks_Sockets()
{
    const qint64 now = Now_Us();
    Flush_When_Due(now / 1000);
    if (now - last_poll_us_ < Socket_Poll_Us)
        return false;
    last_poll_us_ = now;
    return true;
}

bool SocketControl::Is_Writable(int i) const
{
    const Conn* c = Socket(i);
    return c && c->state == Conn::State::Connected &&
           c->Waiting() + qint64(slots_[size_t(i)].gathered.size()) < Send_Queue_Limit;
}

qint64 SocketControl::Bytes_To_Write(int i) const
{
    const Conn* c = Socket(i);
    return c ? c->Waiting() + qint64(slots_[size_t(i)].gathered.size()) : 0;
}

QString SocketControl::Peer_Address(int i) const
{
    const Conn* c = Socket(i);
    return c && c->has_peer ? QHostAddress(c->peer_ip).toString() : QString();
}

int SocketControl::Peer_Port(int i) const
{
    const Conn* c = Socket(i);
    return c && c->has_peer ? int(c->peer_port) : 0;
}

// ---- Readiness ----

void SocketControl::Watch(Conn* c)
{
    quint32 mask = 0;
    switch (c->state) {
    case Conn::State::Connecting: mask = EPOLLOUT; break;
    case Conn::State::Connected:
        // Reading pauses at the bound; after the end, readiness would only
        // repeat the close until it is delivered.
        if (!c->read_shut && c->in.size() < c->read_cap)
            mask |= EPOLLIN | EPOLLRDHUP;
        if (c->Waiting() > 0 && !c->broken)
            mask |= EPOLLOUT;
        break;
    case Conn::State::Closing: mask = EPOLLOUT; break;
    default: break;
    }
    if (c->fd < 0 || mask == c->watched)
        return;
    epoll_event ev = {};
    ev.events = mask;
    ev.data.ptr = c;
    const int op = mask == 0 ? EPOLL_CTL_DEL : c->watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (epoll_ctl(epoll_fd_, op, c->fd, &ev) == 0)
        c->watched = mask;
}

void SocketControl::On_Ready()
{
    // The whole pass counts as one handler call: sends its events make are
    // gathered until it ends, and no connection it has in hand is freed.
    Delivery d(*this);
    epoll_event events[Events_Per_Pass];
    const int n = epoll_wait(epoll_fd_, events, Events_Per_Pass, 0);
    for (int k = 0; k < n; ++k)
        On_Event(static_cast<Conn*>(events[k].data.ptr), events[k].events);
}

void SocketControl::On_Event(Conn* c, quint32 events)
{
    // A pass further up the stack may have taken this event already (a
    // handler let events run): the state says what is still to do.
    switch (c->state) {
    case Conn::State::Connecting: On_Connect_Done(c, events); break;
    case Conn::State::Connected:
        if (events & EPOLLOUT)
            Write_Out(c);
        if (c->state == Conn::State::Connected && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
            Read_In(c);
            Deliver_Data(c);
        }
        break;
    case Conn::State::Closing:
        if (events & (EPOLLERR | EPOLLHUP))
            Finish_Closing(c);
        else
            Write_Out(c);
        break;
    default: break;
    }
}

void SocketControl::On_Connect_Done(Conn* c, quint32 events)
{
    int e = 0;
    socklen_t len = sizeof e;
    if (getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0)
        e = errno;
    if (e == 0 && (events & (EPOLLERR | EPOLLHUP)))
        e = ECONNREFUSED;
    if (e != 0) {
        Ended(c, Error_Number(e), Error_Text(e));
        return;
    }
    c->state = Conn::State::Connected;
    Watch(c);
    Delivery d(*this);
    handler_.Sock_Connected(c->slot);
}

void SocketControl::Read_In(Conn* c)
{
    thread_local char chunk[Read_Chunk];
    qint64 taken = 0;
    while (!c->read_shut && taken < Read_Per_Event) {
        const qint64 room = std::min<qint64>(Read_Chunk, c->read_cap - c->in.size());
        if (room <= 0)
            break;
        const ssize_t got = ::recv(c->fd, chunk, size_t(room), 0);
        if (got > 0) {
            c->in.append(chunk, got);
            taken += got;
            if (got < room)
                break; // most likely all there was; readiness says if not
        } else if (got == 0) {
            c->read_shut = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            // A reset ends the connection as a close does; other errors are reported.
            c->read_shut = true;
            c->shut_error = errno == ECONNRESET || errno == EPIPE ? 0 : errno;
        }
    }
    Watch(c);
}

void SocketControl::Deliver_Data(Conn* c)
{
    // The data event further up the stack delivers what came meanwhile.
    if (c->delivering)
        return;
    const int i = c->slot;
    {
        Delivery d(*this);
        c->delivering = true;
        const int rounds = data_depth_ == 0 ? Data_Events_Per_Delivery : Data_Events_Per_Nested_Delivery;
        ++data_depth_;
        // Deliver everything that is there; a handler that lets events run
        // may leave bytes behind that no second event would announce, so
        // what is left after the last round is owed to a later pass.
        for (int round = 0; Socket(i) == c && !c->in.isEmpty(); ++round) {
            if (round == rounds) {
                Owe(c);
                break;
            }
            const quint64 taken = c->taken;
            handler_.Sock_Data(i, c->in.size());
            if (c->taken == taken)
                break; // the handler did not read: wait for the next event
        }
        --data_depth_;
        c->delivering = false; // still ours: nothing is freed under a delivery
    }
    if (Socket(i) == c && c->read_shut && c->state == Conn::State::Connected)
        Ended(c, c->shut_error == 0 ? 0 : Error_Number(c->shut_error),
              c->shut_error == 0 ? QString() : Error_Text(c->shut_error));
}

void SocketControl::Owe(Conn* c)
{
    if (c->owed)
        return;
    c->owed = true;
    owed_.push_back({c->slot, c->serial}); // the delivery's end schedules it
}

void SocketControl::Schedule_Owed()
{
    // A posted event: the loop's next pass takes it beside that pass's
    // sockets and timers. It is posted again only when the outermost handler
    // call returns, so no pass takes it twice and none is kept busy by it.
    if (owed_scheduled_)
        return;
    owed_scheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { Deliver_Owed(); }, Qt::QueuedConnection);
}

void SocketControl::Deliver_Owed()
{
    owed_scheduled_ = false;
    // Not under a handler call: a delivery that let events run would grow by
    // a whole delivery at each of them, and never end while its own peer
    // kept sending. The last handler call to return schedules it again.
    if (depth_ > 0)
        return;
    Delivery d(*this);
    std::vector<std::pair<int, quint64>> owed;
    owed.swap(owed_);
    for (const auto& [i, serial] : owed) {
        Conn* c = Socket(i);
        if (!c || c->serial != serial)
            continue;
        c->owed = false;
        if (c->state == Conn::State::Connected)
            Deliver_Data(c);
    }
}

void SocketControl::Write_Out(Conn* c)
{
    while (c->Waiting() > 0) {
        const ssize_t sent = ::send(c->fd, c->out.data() + c->out_at, size_t(c->Waiting()), MSG_NOSIGNAL);
        if (sent > 0) {
            c->out_at += size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The other side is gone.
        if (c->state == Conn::State::Closing) {
            Finish_Closing(c);
            return;
        }
        c->broken = true;
        Ended(c, 0, {});
        return;
    }
    if (c->Waiting() == 0) {
        c->out.clear();
        c->out_at = 0;
        if (c->out.capacity() > size_t(Read_Chunk))
            std::string().swap(c->out); // an idle connection keeps no large buffer
        if (c->state == Conn::State::Closing) {
            Finish_Closing(c);
            return;
        }
    } else if (c->out_at >= size_t(Read_Chunk) && c->out_at * 2 >= c->out.size()) {
        c->out.erase(0, c->out_at);
        c->out_at = 0;
    }
    Watch(c);
}

void SocketControl::Ended(Conn* c, int number, const QString& description)
{
    const int i = c->slot;
    Close_Descriptor(c);
    Delivery d(*this);
    if (Socket(i) != c)
        return;
    if (number == 0)
        handler_.Sock_Remote_Close(i);
    else
        handler_.Sock_Error(i, number, description);
}

void SocketControl::Close_Descriptor(Conn* c)
{
    if (c->fd >= 0) {
        if (c->watched != 0)
            epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c->fd, nullptr);
        ::close(c->fd);
    }
    c->fd = -1;
    c->watched = 0;
    c->state = Conn::State::Closed;
    std::string().swap(c->out);
    c->out_at = 0;
}

// ---- Opening and closing ----

SocketControl::Conn* SocketControl::Open_Slot(int i)
{
    Ensure(i);
    Retire(i, false);
    auto* c = new Conn;
    c->slot = i;
    c->serial = ++next_serial_;
    slots_[size_t(i)].c = c;
    return c;
}

void SocketControl::Fail_Later(Conn* c, int number, const QString& description)
{
    const int i = c->slot;
    const quint64 serial = c->serial;
    QTimer::singleShot(0, this, [this, i, serial, number, description] {
        Conn* now = Socket(i);
        if (now && now->serial == serial && now->state != Conn::State::Closed)
            Ended(now, number, description);
    });
}

void SocketControl::Connect(int i, const QString& host, int port, bool resolve)
{
    Conn* c = Open_Slot(i);
    if (resolve) {
        // The name is looked up away from the event loop; the answer comes back to it.
        c->state = Conn::State::Looking_Up;
        const quint64 serial = c->serial;
        c->lookup = QHostInfo::lookupHost(host, this, [this, i, serial, port](const QHostInfo& info) {
            Conn* now = Socket(i);
            if (!now || now->serial != serial || now->state != Conn::State::Looking_Up)
                return;
            now->lookup = -1;
            for (const QHostAddress& a : info.addresses()) {
                if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                    Start_Connect(now, a.toIPv4Address(), port);
                    return;
                }
            }
            Ended(now, Sock_Error::Host_Not_Found, QStringLiteral("Host not found"));
        });
        return;
    }
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        c->state = Conn::State::Connecting;
        Fail_Later(c, Sock_Error::Bad_Address, QStringLiteral("Bad address"));
        return;
    }
    Start_Connect(c, address.toIPv4Address(), port);
}

void SocketControl::Start_Connect(Conn* c, quint32 address, int port)
{
    c->state = Conn::State::Connecting;
    c->peer_ip = address;
    c->peer_port = quint16(port);
    c->has_peer = true;
    c->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c->fd < 0) {
        Fail_Later(c, Error_Number(errno), Error_Text(errno));
        return;
    }
    // Small sends are gathered here already; the system holding a short
    // segment back until the last one is acknowledged only adds the other
    // side's delayed acknowledgement (tens of milliseconds) to every batch.
    const int one = 1;
    ::setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(quint16(port));
    // Even a connection made at once is announced from the loop, as the
    // caller expects the event after the call.
    if (::connect(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) {
        Watch(c);
        return;
    }
    const int e = errno;
    Fail_Later(c, Error_Number(e), Error_Text(e));
}

bool SocketControl::Accept_Handle(int i, qintptr handle)
{
    Ensure(i);
    Retire(i, false);
    const int fd = int(handle);
    sockaddr_in peer = {};
    socklen_t len = sizeof peer;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET)
        return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Conn* c = Open_Slot(i);
    c->fd = fd;
    c->state = Conn::State::Connected;
    c->peer_ip = ntohl(peer.sin_addr.s_addr);
    c->peer_port = ntohs(peer.sin_port);
    c->has_peer = true;
    Watch(c);
    accepted_ = true;
    return true;
}

void SocketControl::Retire(int i, bool graceful)
{
    Conn* c = Socket(i);
    if (!c)
        return;
    slots_[size_t(i)] = Slot{};
    c->slot = -1;
    if (c->lookup >= 0) {
        QHostInfo::abortHostLookup(c->lookup);
        c->lookup = -1;
    }
    if (graceful && c->state == Conn::State::Connected && !c->broken && c->Waiting() > 0) {
        // Let the queued bytes go out, then close; a peer that never reads
        // them is cut off after a while.
        c->state = Conn::State::Closing;
        c->in = QByteArray();
        closing_.push_back(c);
        Watch(c);
        const quint64 serial = c->serial;
        QTimer::singleShot(Closing_Limit_Ms, this, [this, serial] {
            for (Conn* k : closing_)
                if (k->serial == serial) {
                    Finish_Closing(k);
                    return;
                }
        });
        return;
    }
    Close_Descriptor(c);
    Bury(c);
}

void SocketControl::Finish_Closing(Conn* c)
{
    closing_.erase(std::remove(closing_.begin(), closing_.end(), c), closing_.end());
    Close_Descriptor(c);
    Bury(c);
}

void SocketControl::Bury(Conn* c)
{
    if (std::find(graveyard_.begin(), graveyard_.end(), c) != graveyard_.end())
        return;
    graveyard_.push_back(c);
    if (depth_ == 0)
        Schedule_Graveyard();
}

void SocketControl::Schedule_Graveyard()
{
    if (graveyard_scheduled_)
        return;
    graveyard_scheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { Empty_Graveyard(); }, Qt::QueuedConnection);
}

void SocketControl::Empty_Graveyard()
{
    graveyard_scheduled_ = false;
    if (depth_ > 0)
        return; // the last handler call to return schedules it again
    std::vector<Conn*> dead;
    dead.swap(graveyard_);
    for (Conn* c : dead)
        delete c;
}

int SocketControl::Disconnect(int i)
{
    // What was gathered goes out before the close, as the queued bytes do.
    if (i >= 0 && size_t(i) < slots_.size())
        Flush_Gathered(i);
    Retire(i, true);
    return 0;
}

void SocketControl::Close_Now(int i)
{
    Retire(i, false);
}

void SocketControl::Set_Transfer_Mode(int i, bool on)
{
    if (i < 0 || size_t(i) >= slots_.size())
        return;
    Flush_Gathered(i);
    Slot& slot = slots_[size_t(i)];
    slot.transfer = on;
    if (Conn* c = slot.c) {
        c->read_cap = on ? Transfer_Read_Ahead : Read_Ahead;
        Watch(c);
    }
}

bool SocketControl::Transfer_Mode(int i) const
{
    return i >= 0 && size_t(i) < slots_.size() && slots_[size_t(i)].transfer;
}

long Raise_Open_File_Limit()
{
    rlimit lim = {};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return -1;
    const rlim_t wanted = std::min<rlim_t>(lim.rlim_max, 65536);
    if (lim.rlim_cur < wanted) {
        rlimit raised = lim;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            lim = raised;
    }
    return long(lim.rlim_cur);
}

} // namespace qv
