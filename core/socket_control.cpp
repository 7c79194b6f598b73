#include "core/socket_control.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

namespace {

class Listener_Server : public QTcpServer {
public:
    std::function<void(qintptr)> on_request;

protected:
    void incomingConnection(qintptr handle) override { on_request(handle); }
};

int Error_Number(QAbstractSocket::SocketError e, const QString& text)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return Sock_Error::Connection_Refused;
    case QAbstractSocket::HostNotFoundError: return Sock_Error::Host_Not_Found;
    case QAbstractSocket::SocketTimeoutError: return Sock_Error::Timed_Out;
    case QAbstractSocket::NetworkError:
        if (text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
            return Sock_Error::Timed_Out;
        return text.contains(QLatin1String("host"), Qt::CaseInsensitive) ? Sock_Error::Host_Unreachable
                                                                         : Sock_Error::Network_Unreachable;
    case QAbstractSocket::SocketResourceError: return Sock_Error::No_Buffer_Space;
    case QAbstractSocket::AddressInUseError: return Sock_Error::Address_In_Use;
    case QAbstractSocket::UnfinishedSocketOperationError: return Sock_Error::Would_Block;
    case QAbstractSocket::SocketAddressNotAvailableError: return Sock_Error::Bad_Address;
    case QAbstractSocket::TemporaryError: return Sock_Error::Would_Block;
    default: return Sock_Error::Connection_Reset;
    }
}

qint64 Now_Ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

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
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

private:
    SocketControl& c_;
};

SocketControl::SocketControl(Handler& handler, QObject* parent) : QObject(parent), handler_(handler)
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
    listener_ = server;
}

SocketControl::~SocketControl()
{
    for (QTcpSocket* s : graveyard_) {
        s->disconnect();
        s->abort();
        delete s;
    }
    graveyard_.clear();
    for (auto& slot : slots_) {
        if (slot.s) {
            slot.s->disconnect(this);
            slot.s->abort();
            delete slot.s;
            slot.s = nullptr;
        }
    }
}

int SocketControl::Listen(int port)
{
    listener_->close();
    if (port < 0 || port > Max_Port())
        return Sock_Error::Bad_Address;
    // Room for a burst of connections while a long handler runs: with the
    // usual 50 the system turns the rest away and each of them waits a second
    // before trying again.
    listener_->setListenBacklogSize(1024);
    if (!listener_->listen(QHostAddress::AnyIPv4, quint16(port)))
        return listener_->serverError() == QAbstractSocket::AddressInUseError ? Sock_Error::Address_In_Use
                                                                              : Sock_Error::Bad_Address;
    return 0;
}

void SocketControl::Listener_Close()
{
    listener_->close();
}

bool SocketControl::Listening() const
{
    return listener_->isListening();
}

int SocketControl::Local_Port() const
{
    return listener_->isListening() ? listener_->serverPort() : 0;
}

QString SocketControl::Listener_Error_String() const
{
    return listener_->errorString();
}

const QString& SocketControl::Local_Address() const
{
    // This host's own address as a peer would reach it: the first interface
    // that is up and not the loopback, else the loopback.
    if (local_address_.isEmpty()) {
        local_address_ = QStringLiteral("127.0.0.1");
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& nif : interfaces) {
            const auto flags = nif.flags();
            if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
                (flags & QNetworkInterface::IsLoopBack))
                continue;
            bool found = false;
            for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
                const QHostAddress a = entry.ip();
                if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                    local_address_ = a.toString();
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
    }
    return local_address_;
}

void SocketControl::Ensure(int i)
{
    if (i >= 0 && size_t(i) >= slots_.size())
        slots_.resize(size_t(i) + 1);
}

bool SocketControl::Is_Connected(int i) const
{
    const QTcpSocket* s = Socket(i);
    return s && s->state() == QAbstractSocket::ConnectedState;
}

bool SocketControl::Is_Open(int i) const
{
    const QTcpSocket* s = Socket(i);
    return s && s->state() != QAbstractSocket::UnconnectedState;
}

qint64 SocketControl::Bytes_Available(int i) const
{
    const QTcpSocket* s = Socket(i);
    return s ? s->bytesAvailable() : 0;
}

QByteArray SocketControl::Read_Bytes(int i, qint64 count)
{
    QTcpSocket* s = Socket(i);
    if (!s || count <= 0)
        return {};
    // Everything buffered is handed over as the socket holds it, without a
    // copy; a data event nearly always asks for everything there is.
    if (count >= s->bytesAvailable())
        return s->readAll();
    return s->read(count);
}

bool SocketControl::Send_Text(int i, const QByteArray& text)
{
    QTcpSocket* s = Socket(i);
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return false;
    Flush_Gathered(i);
    return s->write(text) == text.size();
}

qint64 SocketControl::Send_Bytes(int i, const char* data, qint64 length)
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
    QTcpSocket* s = Socket(i);
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return -1;
    Slot& slot = slots_[size_t(i)];
    if (s->bytesToWrite() + qint64(slot.gathered.size()) >= Send_Queue_Limit)
        return -1;
    if (length <= 0)
        return 0;
    // Transfers send their own large blocks at their own pace: never gathered.
    if (depth_ > 0 && !slot.transfer && length < Gather_Limit) {
        if (gathering_.empty())
            gathering_since_ = Now_Ms();
        gathering_.push_back(i);
        slot.gathered.reserve(size_t(Gather_Limit));
        slot.room = Send_Queue_Limit - s->bytesToWrite();
        slot.gathered.append(data, size_t(length));
        if (qsizetype(slot.gathered.size()) >= Gather_Limit)
            Flush_Gathered(i);
        return length;
    }
    Flush_Gathered(i);
    return s->write(data, length);
}

void SocketControl::Flush_Gathered(int i)
{
    Slot& slot = slots_[size_t(i)];
    if (slot.gathered.empty())
        return;
    QTcpSocket* s = slot.s;
    if (s && s->state() == QAbstractSocket::ConnectedState) {
        const char* data = slot.gathered.data();
        qint64 left = qint64(slot.gathered.size());
        // Nothing queued in the socket before the batch: it goes to the system
        // at once. What the system does not take now, and any failure, is left
        // to the socket, which sends it when it can or reports the error.
        if (s->bytesToWrite() == 0) {
            const ssize_t sent = ::send(int(s->socketDescriptor()), data, size_t(left), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                data += sent;
                left -= sent;
            }
        }
        if (left > 0)
            s->write(data, left);
    }
    slot.gathered.clear(); // the storage stays for the next batch
}

void SocketControl::Flush_All_Gathered()
{
    // A slot listed twice (gathered, handed on, gathered again) is flushed once.
    for (const int i : gathering_)
        if (size_t(i) < slots_.size())
            Flush_Gathered(i);
    gathering_.clear();
}

void SocketControl::Flush_When_Due()
{
    if (Now_Ms() - gathering_since_ >= Gather_Ms)
        Flush_All_Gathered();
}

bool SocketControl::Is_Writable(int i) const
{
    const QTcpSocket* s = Socket(i);
    return s && s->state() == QAbstractSocket::ConnectedState &&
           s->bytesToWrite() + qint64(slots_[size_t(i)].gathered.size()) < Send_Queue_Limit;
}

qint64 SocketControl::Bytes_To_Write(int i) const
{
    const QTcpSocket* s = Socket(i);
    return s ? s->bytesToWrite() + qint64(slots_[size_t(i)].gathered.size()) : 0;
}

QString SocketControl::Peer_Address(int i) const
{
    const QTcpSocket* s = Socket(i);
    if (!s)
        return {};
    const QHostAddress a = s->peerAddress();
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

int SocketControl::Peer_Port(int i) const
{
    const QTcpSocket* s = Socket(i);
    return s ? int(s->peerPort()) : 0;
}

void SocketControl::Wire(int i, QTcpSocket* s)
{
    s->setParent(this);
    // Small sends are gathered here already; the system holding a short
    // segment back until the last one is acknowledged only adds the other
    // side's delayed acknowledgement (tens of milliseconds) to every batch.
    // An accepted socket takes the option now, an outgoing one once connected.
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(s, &QTcpSocket::connected, this, [this, i, s] {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Delivery d(*this);
        if (Socket(i) == s)
            handler_.Sock_Connected(i);
    });
    connect(s, &QTcpSocket::readyRead, this, [this, i, s] {
        Delivery d(*this);
        // Deliver everything that is there; a handler that lets events run
        // may leave bytes behind that no second readyRead would announce.
        while (Socket(i) == s && s->bytesAvailable() > 0) {
            const qint64 before = s->bytesAvailable();
            handler_.Sock_Data(i, before);
            if (Socket(i) == s && s->bytesAvailable() >= before)
                break; // the handler did not read: wait for the next event
        }
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this, i, s](QAbstractSocket::SocketError e) {
        Delivery d(*this);
        if (Socket(i) != s || e == QAbstractSocket::RemoteHostClosedError)
            return; // a remote close arrives as its own event
        handler_.Sock_Error(i, Error_Number(e, s->errorString()), s->errorString());
    });
    connect(s, &QTcpSocket::disconnected, this, [this, i, s] {
        Delivery d(*this);
        if (Socket(i) == s)
            handler_.Sock_Remote_Close(i);
    });
}

void SocketControl::Retire(int i, bool graceful)
{
    if (i < 0 || size_t(i) >= slots_.size() || !slots_[size_t(i)].s)
        return;
    QTcpSocket* s = slots_[size_t(i)].s;
    slots_[size_t(i)] = Slot{};
    s->disconnect(this);
    if (graceful && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) {
        // Let the queued bytes go out, then free the socket; a peer that never
        // reads them is cut off after a while.
        connect(s, &QTcpSocket::disconnected, this, [this, s] { Bury(s); });
        QTimer::singleShot(30000, s, [this, s] {
            s->abort();
            Bury(s);
        });
        s->disconnectFromHost();
    } else {
        s->abort();
        Bury(s);
    }
}

void SocketControl::Bury(QTcpSocket* s)
{
    if (std::find(graveyard_.begin(), graveyard_.end(), s) != graveyard_.end())
        return;
    s->disconnect(this);
    graveyard_.push_back(s);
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
    std::vector<QTcpSocket*> dead;
    dead.swap(graveyard_);
    for (QTcpSocket* s : dead)
        delete s;
}

void SocketControl::Connect(int i, const QString& host, int port, bool resolve)
{
    Ensure(i);
    Retire(i, false);
    auto* s = new QTcpSocket;
    slots_[size_t(i)].s = s;
    Wire(i, s);
    QHostAddress address;
    if (!resolve && !address.setAddress(host)) {
        QTimer::singleShot(0, this, [this, i, s] {
            Delivery d(*this);
            if (Socket(i) == s)
                handler_.Sock_Error(i, Sock_Error::Bad_Address, QStringLiteral("Bad address"));
        });
        return;
    }
    if (resolve)
        s->connectToHost(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    else
        s->connectToHost(address, quint16(port));
}

bool SocketControl::Accept_Handle(int i, qintptr handle)
{
    Ensure(i);
    Retire(i, false);
    auto* s = new QTcpSocket;
    if (!s->setSocketDescriptor(handle)) {
        delete s;
        return false;
    }
    slots_[size_t(i)].s = s;
    Wire(i, s);
    accepted_ = true;
    return true;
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
    if (slot.s)
        slot.s->setReadBufferSize(on ? Transfer_Read_Ahead : 0);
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
