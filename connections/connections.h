#pragma once
// The connections: the slots and their records, the listener, the links to
// other servents (0.4 and 0.6) with their rows in the connection view and the
// rows of those that ended, dialling from the host catcher
// (connections/host_catcher.h), and the relay's list of peer slots. What we
// originate is connections/originating.h; the user's actions on the view are
// connections/connection_controls.h.
//
// Where its operations are defined:
//   connections/listener.cpp      listener, slots, outgoing connections, events
//   connections/link06.cpp        0.6 links, sends on a peer connection
//   connections/ended_rows.cpp    the rows of ended connections
#include "connections/dial_rate.h"
#include "connections/ended_rows.h"
#include "connections/sockets.h"
#include "core/list_table.h"
#include "core/socket_control.h"
#include "protocol/ipv4_host.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// Which messages a full send queue gives up first. On a compressed link a
// relayed message (a pong, another servent's hit) only goes while the queue
// is less than half full, our own queries, pings and route tables while it is
// less than three quarters full, and our own hits while it has any room.
enum class Send_Priority { Relay, Own, Own_Hit };

class Servent;

class Connections {
public:
    explicit Connections(Servent& s);
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Records of the slots, created on first touch.
    Sockets& Rec(int i);
    bool Has_Rec(int i) const { return i >= 0 && size_t(i) < Socket_Records.size() && Socket_Records[size_t(i)]; }
    std::vector<std::unique_ptr<Sockets>> Socket_Records;
    int Max_Sock = -1;
    int Outgoing_Count = 0;
    int Incoming_Count = 0;
    // Hosts whose hits the user chose to ignore ("address:port").
    void Ignore_Host(const QString& host) { Ignored_Hosts.insert(host); }
    bool Is_Ignored_Host(const QString& host) const { return Ignored_Hosts.contains(host); }
    // The file number for the next file a record opens: 1 to 32767, round.
    qint16 Take_File_Number()
    {
        if (++Next_File_Number <= 0)
            Next_File_Number = 1;
        return Next_File_Number;
    }

    ListTable lv_Connections{QStringLiteral("lv_Connections")};

    // ---- Listener and connections (connections/listener.cpp) ----
    void Init_Listen_Port();
    // A listening port for this run only (the command line's --port): the
    // first listening takes it, while the port box, and so the settings file,
    // keeps the saved port. Later changes of the port box listen as usual.
    void Set_Run_Port(int port) { run_port_ = port; }
    // Slots the servent keeps at most; beyond them Get_New_Socket answers -1
    // and the caller drops its connection.
    static constexpr int Max_Slots = 4096;
    int Get_New_Socket(); // -1 when no slot can be had
    // An accepted connection that has not finished its handshake or sent its
    // request within this time is closed; our own connects keep their timeout.
    static constexpr qint64 Unfinished_Limit_Ms = 20000;
    // Accepted connections one address may hold unfinished at once; one more
    // is closed as it arrives and counted in Refused_Per_Address. Loopback
    // addresses are exempt (everything on this machine, the suite's servents
    // and load tests among them, comes from 127.0.0.1) unless Limit_Loopback is set.
    int Unfinished_Per_Address = 8;
    bool Limit_Loopback = false;
    qint64 Refused_Per_Address = 0;
    void Close_Unfinished_Connections(); // those past the limit
    // An outgoing 0.6 connection not linked this long after its dial (the
    // host silent, or never answering the connect) is closed with the reason
    // "Timed out at the 0.6 hello" and counted. The housekeeping tick looks.
    qint64 Hello06_Deadline_Ms = 20000;
    int Hello06_Timeouts = 0;
    // Unfinished accepted connections from address, slot except left out (0
    // for a loopback address while Limit_Loopback is off).
    int Unfinished_From(const QString& address, int except) const;
    // The slots that may hold a peer connection past its handshake, in slot
    // order: the relay and the broadcasts go through these, not through every
    // slot up to Max_Sock, so idle and unfinished connections cost them
    // nothing. A slot joins when its handshake is done and leaves when its
    // record is released; whoever goes through the list still checks each slot.
    std::vector<int> Peer_Slots;
    void Add_Peer_Slot(int i);
    void Remove_Peer_Slot(int i);
    // Closes the oldest unfinished accepted connection to free its slot;
    // false when there is none.
    bool Close_Oldest_Unfinished();
    void Add_Connections(QString& New_Host);
    void Add_Connections_Text(const QString& host)
    {
        QString h = host;
        Add_Connections(h);
    }
    void Flood_From_Catcher();
    void Remove_Connection(const QString& key);
    void Accept_Connection(qintptr handle);
    void On_Connected(int i);
    void On_Error(int i, int number, const QString& description);
    void On_Remote_Close(int i);
    void On_Release(int i);
    void Drop_Peer_Row(const Sockets& r);
    QString Status_Report() const; // the status report of all slots

    // ---- Sends on a peer connection (connections/link06.cpp) ----
    bool Is_Peer_Connection(int i) const; // connected, of a type below 2, handshake done
    // Sends a descriptor on slot i and counts it (Packets_Sent, messages and bytes out);
    // the kind's out-counter is the caller's.
    void Send_Descriptor(int i, const char* data, int size, Send_Priority priority = Send_Priority::Relay);
    // A descriptor of our own on slot i: counted as Send_Descriptor counts
    // only when the socket took it. False when it did not.
    bool Send_Own_Descriptor(int i, const QByteArray& data);

    // ---- 0.6 links (connections/link06.cpp) ----
    QByteArray Hello06_Bytes() const; // "GNUTELLA CONNECT/0.6" and our headers as a leaf
    // Sends on a peer connection, compressed when that link agreed to it.
    qint64 Send_Peer(int i, const char* data, qint64 size, Send_Priority priority = Send_Priority::Own);
    qint64 Send_Peer(int i, const QByteArray& data, Send_Priority priority = Send_Priority::Own)
    {
        return Send_Peer(i, data.constData(), data.size(), priority);
    }
    // The same for a record in hand, as a relay's loop has it. Every relayed
    // copy comes here: the plain send is inline, and the compressed case a
    // call of its own.
    qint64 Send_Peer(const Sockets& r, const char* data, qint64 size, Send_Priority priority = Send_Priority::Relay)
    {
        if (r.Link06.Deflate)
            return Send_Compressed(r, data, size, priority);
        return socks_.Send_Bytes(r.Sock_Index, data, size);
    }
    // Ultrapeers that dialled us and are linked. They share the keep-up
    // number with the connections we dial: one is taken while the two
    // together are fewer than keep-up, and the catcher is dialled for the rest.
    int Ultrapeers_In = 0;
    // Some connection has come in since start: others can reach us. Until
    // then our 0.6 hits say we cannot take connections.
    bool Had_Incoming = false;
    // The dials of each host (all dials count; only our own are held back).
    Dial_Rate Dials;
    // Rows of connections that ended with a refusal or a reason (connections/ended_rows.h).
    Ended_Rows& ended_rows() { return ended_rows_; }
    const Ended_Rows& ended_rows() const { return ended_rows_; }

private:
    Servent& S;
    SocketControl& socks_; // the servent's, for the inline send
    // A compressed link decides before compressing: the deflater's history
    // holds every byte it took, so a message it compressed must reach the
    // peer. A message that the queue has no room for at its priority is
    // dropped whole (-1) and counted on the link.
    qint64 Send_Compressed(const Sockets& r, const char* data, qint64 size, Send_Priority priority);
    QSet<QString> Ignored_Hosts;
    qint16 Next_File_Number = 0;
    Ended_Rows ended_rows_{S, lv_Connections};
    // Flood_From_Catcher runs as a loop: a call made while it runs (from
    // Add_Connections) asks it for one more round instead of nesting.
    bool Flooding = false;
    bool Flood_Again = false;
    std::optional<int> run_port_; // Set_Run_Port
};

} // namespace qv
