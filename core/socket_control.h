#pragma once
// The socket control: one listening socket (a QTcpServer) and the sockets
// sock(i), one per connection slot, as plain non-blocking descriptors. Calls
// return at once; results arrive as events on the handler. Error numbers are those of the classic
// socket control: the Windows Sockets number plus 14000 (24061 refused, 24060
// timed out, 24054 reset, 24065 host unreachable, ...).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <string>
#include <utility>
#include <vector>

class QSocketNotifier;
class QTcpServer;

namespace qv {

namespace Sock_Error {
constexpr int Bad_Address = 24014;
constexpr int Would_Block = 24035;
constexpr int Invalid_Argument = 24022;
constexpr int Not_A_Socket = 24038;
constexpr int Address_In_Use = 24048;
constexpr int Network_Unreachable = 24051;
constexpr int Connection_Reset = 24054;
constexpr int No_Buffer_Space = 24055;
constexpr int Not_Connected = 24057;
constexpr int Timed_Out = 24060;
constexpr int Connection_Refused = 24061;
constexpr int Host_Unreachable = 24065;
constexpr int Too_Many_Levels = 24071;
constexpr int Host_Not_Found = 25001;
} // namespace Sock_Error

class SocketControl : public QObject {
    Q_OBJECT
public:
    struct Handler {
        virtual ~Handler() = default;
        virtual void Sock_Connection_Request(qintptr handle) = 0;
        virtual void Sock_Connected(int i) = 0;
        virtual void Sock_Data(int i, qint64 count) = 0;
        virtual void Sock_Error(int i, int number, const QString& description) = 0;
        virtual void Sock_Remote_Close(int i) = 0;
    };

    // A socket takes no more data once this many bytes wait to be sent, so a
    // peer that stops reading cannot grow the servent's memory without end.
    static constexpr qint64 Send_Queue_Limit = 256 * 1024;
    // Small sends made while an event handler runs (the descriptors a pass
    // relays) are gathered per socket and handed on together: when the
    // outermost handler returns, when a socket has gathered this many bytes,
    // or when the oldest has waited Gather_Ms at an event drain. A batch goes
    // to the system in one call when nothing waits in the socket before it, so
    // a relay costs one system call per socket per batch instead of several
    // per descriptor.
    static constexpr qsizetype Gather_Limit = 16 * 1024;
    static constexpr qint64 Gather_Ms = 2;
    // A transfer's socket reads at most this far ahead of the servent, so an
    // arrival is written to its file while it is still in the processor's
    // cache. Left to take everything the system held, a fast download came in
    // megabytes at a time and writing them out cost more than receiving them.
    static constexpr qint64 Transfer_Read_Ahead = 256 * 1024;
    // Any other socket holds at most this many bytes the servent has not
    // taken: beyond it the socket is not read until the servent takes them,
    // so a peer that sends faster than the servent handles is slowed by
    // TCP's window instead of growing our memory.
    static constexpr qint64 Read_Ahead = 64 * 1024;

    explicit SocketControl(Handler& handler, QObject* parent = nullptr);
    ~SocketControl() override;

    // Listener.
    // Listens on port (0: any free one); 0 on success, else an error number,
    // and the listener that ran before still runs.
    int Listen(int port);
    void Listener_Close();
    bool Listening() const;
    int Local_Port() const;               // the port in use, 0 when not listening
    // Worked out once, then kept: every pong carries it.
    const QString& Local_Address() const
    {
        if (local_address_.isEmpty())
            Find_Local_Address();
        return local_address_;
    }
    int Max_Port() const { return 65535; }

    // sock(i). Slot i exists once Ensure(i) ran; operations on a slot that
    // holds no connection are harmless.
    void Ensure(int i);
    int Slot_Count() const { return int(slots_.size()); }
    bool Is_Connected(int i) const;
    // True while the socket is looking up, connecting, connected or closing:
    // an error that leaves a socket closed has ended its connection.
    bool Is_Open(int i) const;
    qint64 Bytes_Available(int i) const;
    QByteArray Read_Bytes(int i, qint64 count);
    bool Send_Text(int i, const QByteArray& text);
    // Bytes taken (all of them), or -1 when the connection can take nothing now.
    // Sends of a slot keep their order, gathered or not.
    qint64 Send_Bytes(int i, const char* data, qint64 length)
    {
        // Every relayed copy comes here. A slot without a socket takes
        // nothing, and a small send that fits the slot's batch under way
        // joins it without a call; the rest is Send_Unbatched's.
        if (i < 0 || size_t(i) >= slots_.size() || !slots_[size_t(i)].c)
            return -1;
        Slot& slot = slots_[size_t(i)];
        const qint64 gathered = qint64(slot.gathered.size());
        if (gathered > 0 && length > 0 && gathered < slot.room && gathered + length < Gather_Limit) {
            slot.gathered.append(data, size_t(length));
            return length;
        }
        return Send_Unbatched(i, data, length);
    }
    qint64 Send_Bytes(int i, const QByteArray& data) { return Send_Bytes(i, data.constData(), data.size()); }
    bool Is_Writable(int i) const;
    qint64 Bytes_To_Write(int i) const; // gathered bytes included
    // How much more the slot's send queue holds before Send_Bytes refuses: a
    // send of any length made while this is above 0 is taken whole. 0 when
    // the slot takes nothing now.
    qint64 Send_Room(int i) const;
    // Hands on the gathered sends once the oldest has waited Gather_Ms (the
    // drain between two descriptors does it inside Drain_Asks_Sockets).
    void Flush_If_Due();
    // The drain between two descriptors: hands on the gathered sends that are
    // due, as Flush_If_Due does, and answers whether this drain should also
    // ask the system about the sockets, which it does at most every
    // Socket_Poll_Us. That question is a system call, and asked after every
    // descriptor it cost more than handling the descriptor; another
    // connection's bytes still get their turn inside a long pass, at most
    // this much later. One clock reading serves both.
    static constexpr qint64 Socket_Poll_Us = 200;
    bool Drain_Asks_Sockets();
    QString Peer_Address(int i) const;
    int Peer_Port(int i) const;
    // Starts an outgoing connection; the connected or the error event follows.
    // With resolve off the host must be a dotted address.
    void Connect(int i, const QString& host, int port, bool resolve);
    bool Accept_Handle(int i, qintptr handle);
    // Closes gracefully: bytes already queued are still delivered. Answers 0.
    int Disconnect(int i);
    void Close_Now(int i);
    // A transfer (upload or download) on slot i: its sends are never gathered
    // and its socket reads at most Transfer_Read_Ahead ahead.
    void Set_Transfer_Mode(int i, bool on);
    bool Transfer_Mode(int i) const;

private:
    struct Conn;
    struct Slot {
        Conn* c = nullptr;
        bool transfer = false;
        std::string gathered; // small sends not yet handed to the socket
        qint64 room = 0;      // what the batch may hold: the queue limit less what the socket held
    };
    Conn* Socket(int i) const { return i >= 0 && size_t(i) < slots_.size() ? slots_[size_t(i)].c : nullptr; }
    Conn* Open_Slot(int i);
    QTcpServer* New_Listener();
    void Flush_When_Due(qint64 now_ms);
    // Readiness of every descriptor comes through one epoll set, watched by a
    // single notifier of whatever dispatcher runs the thread: a pass of the
    // event loop then costs the same with thousands of idle connections as
    // with none, under any platform.
    void On_Ready();
    void On_Event(Conn* c, quint32 events);
    void On_Connect_Done(Conn* c, quint32 events);
    void Read_In(Conn* c);
    void Deliver_Data(Conn* c);
    // Bytes a delivery left behind at its round limit wait for a later pass
    // of the loop, taken when no handler call of ours is on the stack.
    void Owe(Conn* c);
    void Schedule_Owed();
    void Deliver_Owed();
    void Write_Out(Conn* c);
    void Send_Now(Conn* c, const char* data, qint64 length); // a gathered batch: to the system at once
    void Queue(Conn* c, const char* data, qint64 length);
    void Break_Later(Conn* c);
    void Ended(Conn* c, int number, const QString& description); // 0: closed by the other side
    void Watch(Conn* c);
    void Close_Descriptor(Conn* c);
    void Start_Connect(Conn* c, quint32 address, int port);
    void Fail_Later(Conn* c, int number, const QString& description);
    void Retire(int i, bool graceful);
    void Finish_Closing(Conn* c);
    // A retired connection may still be inside one of its own events further
    // up the stack (a handler let events run and the connection ended
    // meanwhile), so it is freed only once no handler of ours is running.
    void Bury(Conn* c);
    void Empty_Graveyard();
    void Schedule_Graveyard();
    void Flush_Gathered(int i);
    qint64 Send_Unbatched(int i, const char* data, qint64 length);
    void Flush_All_Gathered();
    struct Delivery;

    Handler& handler_;
    QTcpServer* listener_;
    // The listener's port while it listens, else 0: every pong carries it.
    int listen_port_ = 0;
    int epoll_fd_ = -1;
    QSocketNotifier* ready_ = nullptr;
    std::vector<Slot> slots_;
    std::vector<Conn*> graveyard_;
    std::vector<Conn*> closing_;            // retired, still sending what was queued
    std::vector<int> gathering_;            // slots that may hold gathered bytes
    qint64 gathering_since_ = 0;            // ms, when the oldest gathered bytes came
    qint64 last_poll_us_ = -Socket_Poll_Us; // when a drain last asked about the sockets
    quint64 next_serial_ = 0;
    int depth_ = 0;      // handler calls of ours on the stack
    int data_depth_ = 0; // data deliveries among them
    bool graveyard_scheduled_ = false;
    std::vector<std::pair<int, quint64>> owed_; // (slot, serial) of connections owed a delivery
    bool owed_scheduled_ = false;
    mutable QString local_address_;
    void Find_Local_Address() const;
    bool accepted_ = false;
};

// Raises the process's soft limit of open files to its hard limit (at most
// 65536): every connection holds a descriptor, and the common default of
// 1024 would stop a servent well before its slots run out. Answers the limit
// in force afterwards.
long Raise_Open_File_Limit();

} // namespace qv
