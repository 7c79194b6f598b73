// The listener, the slots, outgoing connections and the socket events, the
// connection-view actions, and the socket seam underneath them.
#include "peer_support.h"

#include "core/socket_control.h"
#include "support/descriptors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

// A free port above 32767, the range a 16-bit signed read-back got wrong.
int High_Free_Port()
{
    for (int k = 0; k < 50; ++k) {
        const int p = Free_Port();
        if (p > 32767)
            return p;
    }
    for (int p = 40000; p < 41000; ++p) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::AnyIPv4, quint16(p)))
            return p;
    }
    return 0;
}

struct Status_Window : Window_Hooks {
    QStringList reports;
    void Show_Status_Window(const QString& report) override { reports << report; }
};

} // namespace

// ---- Listener ----

TEST(Listener, OpensPortsAboveTheSignedSixteenBitRange)
{
    Test_Servent t;
    t.Start();
    Servent& S = *t.s;
    const int p = High_Free_Port();
    ASSERT_GT(p, 32767);
    S.Recorded().boxes.clear();
    S.C.txt_Port = QString::number(p);
    S.connections().Init_Listen_Port();
    EXPECT_EQ(S.C.lbl_Port, "Current port: " + QString::number(p));
    EXPECT_TRUE(S.Recorded().boxes.isEmpty());
    t.port = p;
    std::unique_ptr<QTcpSocket> peer;
    EXPECT_GE(Handshaken_Peer(t, peer), 0);
}

TEST(Listener, DisabledBusyAndOutOfRangePorts)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    S.Recorded().boxes.clear();

    // A port another program holds: the listener that runs goes on, and the
    // label shows its port, the one really listening.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, 0));
    S.C.txt_Port = QString::number(holder.serverPort());
    S.connections().Init_Listen_Port();
    ASSERT_EQ(S.Recorded().boxes.size(), 1);
    EXPECT_EQ(S.Recorded().boxes[0].title, "Listen Port Unavailable");
    EXPECT_EQ(S.Recorded().boxes[0].text, "The current port is not available, please try a different port.\r\nPort " +
                                              QString::number(holder.serverPort()) +
                                              " is taken by another program. Choose another on the Your Connection "
                                              "page of the options (Config, F8).");
    EXPECT_EQ(S.C.lbl_Port, "Current port: " + QString::number(t.port));
    std::unique_ptr<QTcpSocket> peer;
    EXPECT_GE(Handshaken_Peer(t, peer), 0);
    S.Recorded().boxes.clear();

    // Listening on the port already open keeps it.
    S.C.txt_Port = QString::number(t.port);
    S.connections().Init_Listen_Port();
    EXPECT_TRUE(S.Recorded().boxes.isEmpty());
    EXPECT_EQ(S.C.lbl_Port, "Current port: " + QString::number(t.port));

    // A port the control cannot take keeps the listener that runs.
    ASSERT_TRUE(S.Socks.Listening());
    for (const char* bad : {"70000", "-1"}) {
        S.C.txt_Port = QString::fromLatin1(bad);
        S.connections().Init_Listen_Port();
        ASSERT_EQ(S.Recorded().boxes.size(), 1) << bad;
        EXPECT_EQ(S.Recorded().boxes[0].title, "Socket Value Entered Too Large");
        EXPECT_EQ(S.Recorded().boxes[0].text,
                  "The highest socket number available is 65535 and the lowest is 0 (disabled).\r\n"
                  "Please enter a port between 0 and 65535.\r\n"
                  "Error in Listen Port: Invalid argument #24022");
        EXPECT_EQ(S.Socks.Local_Port(), t.port);
        EXPECT_EQ(S.C.lbl_Port, "Current port: " + QString::number(t.port));
        S.Recorded().boxes.clear();
    }

    S.C.txt_Port = QStringLiteral("0");
    S.connections().Init_Listen_Port();
    EXPECT_EQ(S.C.lbl_Port, "Listening Disabled");
    EXPECT_FALSE(S.Socks.Listening());
    EXPECT_TRUE(S.Recorded().boxes.isEmpty());

    // With nothing listening, a port that cannot be had shows that nothing listens.
    S.C.txt_Port = QString::number(holder.serverPort());
    S.connections().Init_Listen_Port();
    EXPECT_EQ(S.C.lbl_Port, "Current port: 0");
}

// ---- Slots ----

TEST(Slots, FirstIsZeroFreedSlotsAreReusedAndBusyOnesNeverHandedOut)
{
    QTemporaryDir dir;
    Servent S(dir.path());
    EXPECT_EQ(S.connections().Get_New_Socket(), 0);
    EXPECT_EQ(S.connections().Get_New_Socket(), 1);
    EXPECT_EQ(S.connections().Max_Sock, 1);

    // A released slot is taken again, without the old connection's key.
    S.connections().Rec(0).Sock_List_Key = QStringLiteral("1.2.3.4:6346");
    S.connections().Rec(0).Kill_Me();
    EXPECT_EQ(S.connections().Get_New_Socket(), 0);
    EXPECT_TRUE(S.connections().Rec(0).In_Use);
    EXPECT_TRUE(S.connections().Rec(0).Sock_List_Key.isEmpty());

    // Released while its descriptor processor is still on the stack: not free yet.
    S.connections().Rec(1).Kill_Me();
    S.connections().Rec(1).Buffer_Active = true;
    EXPECT_EQ(S.connections().Get_New_Socket(), 2);
    S.connections().Rec(1).Buffer_Active = false;
    EXPECT_EQ(S.connections().Get_New_Socket(), 1);
}

TEST(Slots, AtTheCapNoSlotIsMadeAndEveryCallerDropsItsConnection)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    QTcpServer server;
    Listen_Dialable(server);
    for (int k = 0; k <= Connections::Max_Slots && S.connections().Get_New_Socket() >= 0; ++k) {
    }
    EXPECT_EQ(S.connections().Max_Sock, Connections::Max_Slots - 1);
    EXPECT_EQ(S.connections().Get_New_Socket(), -1);

    S.connections().Add_Connections_Text("127.0.0.1:" + QString::number(server.serverPort()));
    EXPECT_EQ(S.connections().lv_Connections.Count(), 0);
    EXPECT_EQ(S.connections().Outgoing_Count, 0);

    // The listener does not take the connection: the other side sees it closed.
    QTcpSocket peer;
    bool closed = false;
    QObject::connect(&peer, &QTcpSocket::disconnected, [&] { closed = true; });
    peer.connectToHost(QHostAddress::LocalHost, quint16(t.port));
    EXPECT_TRUE(Wait_Until([&] { return closed; }));
    EXPECT_FALSE(server.hasPendingConnections());

    // One slot given back serves the next connection.
    S.connections().Rec(7).Kill_Me();
    std::unique_ptr<QTcpSocket> again;
    EXPECT_EQ(Handshaken_Peer(t, again), 7);
}

// ---- Outgoing connections and events ----

TEST(Connections, AddConnectionsRewritesTheTextAndRefusesBadPorts)
{
    struct Case {
        QString text, rewritten;
        bool dialled;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1:6346", true},
        {"127.0.0.1:0", "127.0.0.1:0", false},
        {"127.0.0.1:40000", "127.0.0.1:40000", true},
        {"127.0.0.1:65536", "127.0.0.1:65536", false},
        {"127.0.0.1:-5", "127.0.0.1:-5", false},
        {"127.0.0.1:abc", "127.0.0.1:abc", false},
        {"", "", false},
    };
    Test_Servent t;
    t.Start();
    Servent& S = *t.s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString text = c.text;
        S.connections().Add_Connections(text);
        EXPECT_EQ(text, c.rewritten);
        EXPECT_EQ(S.connections().lv_Connections.Count(), c.dialled ? 1 : 0);
        EXPECT_EQ(S.connections().Outgoing_Count, c.dialled ? 1 : 0);
        if (c.dialled) {
            EXPECT_EQ(S.connections().lv_Connections.Key(1), c.rewritten);
            EXPECT_EQ(S.connections().lv_Connections.Sub(1, 1), "Outgoing");
            EXPECT_EQ(S.connections().lv_Connections.Sub(1, 2), "Connecting");
            EXPECT_EQ(S.connections().Rec(Slot_Of(S, c.rewritten)).Sock_List_Key, c.rewritten);
            S.connections().Remove_Connection(c.rewritten);
            EXPECT_EQ(S.connections().lv_Connections.Count(), 0);
            EXPECT_EQ(S.connections().Outgoing_Count, 0);
        }
    }
}

TEST(Connections, FailedConnectEndsTheAttempt)
{
    struct Case {
        QString host;
        QString error_number;
    };
    const Case cases[] = {
        {"127.0.0.1:" + QString::number(Dialable_Port()), "#24061"}, // refused
        {"999.1.1.1:5", "#24014"},                                   // no such address: never connects
    };
    Test_Servent t;
    t.Start();
    Servent& S = *t.s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        S.connections().Add_Connections_Text(c.host);
        const int slot = Slot_Of(S, c.host);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(S.connections().Outgoing_Count, 1);
        EXPECT_TRUE(Wait_Until([&] { return S.connections().lv_Connections.Count() == 0; }));
        EXPECT_EQ(S.connections().Outgoing_Count, 0);
        EXPECT_FALSE(S.connections().Rec(slot).In_Use);
        EXPECT_TRUE(S.connections().Rec(slot).Last_Error.endsWith(c.error_number))
            << S.connections().Rec(slot).Last_Error.toStdString();
    }
}

TEST(Connections, CountsFollowAPeerThatCloses)
{
    Test_Servent A, B;
    Start_Listening(A);
    Start_Listening(B);
    auto both_up = [&] {
        return A.s->connections().lv_Connections.Sub(B.Address(), 2) == "Connected" &&
               B.s->connections().Incoming_Count == 1;
    };

    // B drops A's connection: A sees the remote close.
    A.s->connections().Add_Connections_Text(B.Address());
    ASSERT_TRUE(Wait_Until(both_up));
    EXPECT_EQ(A.s->connections().Outgoing_Count, 1);
    const int slot = Slot_Of(*A.s, B.Address());
    B.s->connections().Remove_Connection(B.s->connections().lv_Connections.Key(1));
    EXPECT_EQ(B.s->connections().Incoming_Count, 0);
    EXPECT_EQ(B.s->connections().lv_Connections.Count(), 0);
    ASSERT_TRUE(Wait_Until([&] { return A.s->connections().lv_Connections.Count() == 0; }));
    EXPECT_EQ(A.s->connections().Outgoing_Count, 0);
    EXPECT_EQ(A.s->connections().Rec(slot).Last_Error, "Disconnect");

    // A drops it: B sees the remote close.
    A.s->connections().Add_Connections_Text(B.Address());
    ASSERT_TRUE(Wait_Until(both_up));
    A.s->connections().Remove_Connection(B.Address());
    EXPECT_EQ(A.s->connections().Outgoing_Count, 0);
    ASSERT_TRUE(Wait_Until([&] { return B.s->connections().lv_Connections.Count() == 0; }));
    EXPECT_EQ(B.s->connections().Incoming_Count, 0);
    EXPECT_EQ(A.s->connections().Incoming_Count, 0);
    EXPECT_EQ(B.s->connections().Outgoing_Count, 0);
}

// ---- The relay over the slots ----

// A relayed ping reaches every peer past its handshake, incoming or outgoing,
// and nothing else, while slots change hands: a slot a peer left and a silent
// connection took gets nothing, and gets the next relay once that connection
// finishes its own handshake.
TEST(Relay, ReachesThePeersOnlyAsSlotsChangeHands)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    S.options().Set_chk_Connect06(false);
    std::unique_ptr<QTcpSocket> a, b;
    Handshaken_Peer(t, a);
    const int b_slot = Handshaken_Peer(t, b);

    QTcpServer server;
    Listen_Dialable(server);
    S.connections().Add_Connections_Text("127.0.0.1:" + QString::number(server.serverPort()));
    ASSERT_TRUE(Wait_Until([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> out(server.nextPendingConnection());
    ASSERT_EQ(Read_Exactly(*out, Connect_Line.size()), Connect_Line);
    Send(*out, OK_Line);
    ASSERT_EQ(Read_Exactly(*out, Header_Size).size(), Header_Size); // the servent's own first ping

    b->close();
    ASSERT_TRUE(Wait_Until([&] { return !S.connections().Rec(b_slot).In_Use; }));
    auto silent = Dial(t.port);
    ASSERT_TRUE(Wait_Until([&] { return S.connections().Rec(b_slot).Unfinished(); }));

    // The copy: the ping's ID, one hop further.
    auto expect_copy = [](QTcpSocket& peer, const QByteArray& ping) {
        const QByteArray copy = Read_Exactly(peer, Header_Size);
        ASSERT_EQ(copy.size(), Header_Size);
        EXPECT_EQ(copy.left(ID_Length + 1), ping.left(ID_Length + 1));
        EXPECT_EQ(copy[Hops_At], char(1));
    };
    const QByteArray first = Descriptor(Fn_Ping, 5, 0, 0);
    Send(*a, first);
    expect_copy(*out, first);
    Pump(50);
    EXPECT_EQ(silent->bytesAvailable(), 0);

    silent->write(Connect_Line);
    ASSERT_EQ(Read_Exactly(*silent, OK_Line.size()), OK_Line);
    ASSERT_TRUE(Wait_Until([&] { return S.connections().Rec(b_slot).Sock_State; }));
    const QByteArray second = Descriptor(Fn_Ping, 5, 0, 0);
    Send(*a, second);
    expect_copy(*out, second);
    expect_copy(*silent, second);
}

// ---- Connection view ----

TEST(ConnectionView, RemoveButtonsAndTheStatusReport)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    Status_Window window;
    S.Set_Window(&window);
    std::unique_ptr<QTcpSocket> p1, p2, p3;
    Handshaken_Peer(t, p1);
    Handshaken_Peer(t, p2);
    Handshaken_Peer(t, p3);
    ASSERT_EQ(S.connections().Incoming_Count, 3);

    // Right button on Add: the status report of every slot.
    S.connection_controls().Show_Status_Window();
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0], S.connections().Status_Report());
    EXPECT_TRUE(window.reports[0].startsWith("Sock:0\r\n       Connected:True\r\n"));
    EXPECT_TRUE(window.reports[0].contains("Sock:2\r\n"));

    // Left button on Remove: the selected row only.
    S.connections().lv_Connections.Select_Only(S.connections().lv_Connections.Find(Key_Of(*p2)));
    S.connection_controls().Remove_Selected_Connections();
    EXPECT_EQ(S.connections().Incoming_Count, 2);
    EXPECT_FALSE(S.connections().lv_Connections.Contains(Key_Of(*p2)));
    EXPECT_TRUE(Wait_Closed(*p2));

    // Right button on Remove: everything, and nothing kept up any more.
    S.connection_controls().Drop_All_Connections();
    EXPECT_EQ(S.connections().lv_Connections.Count(), 0);
    EXPECT_EQ(S.connections().Incoming_Count, 0);
    EXPECT_EQ(S.settings.keepupnet, 0);
    EXPECT_EQ(S.settings.incomingnet, 0);
    EXPECT_EQ(S.C.txt_KeepConUp, "0");
    EXPECT_EQ(S.C.txt_Incoming_Max, "0");
    EXPECT_TRUE(Wait_Closed(*p1));
    EXPECT_TRUE(Wait_Closed(*p3));
    S.Set_Window(nullptr);
}

TEST(ConnectionView, AddButtonAndEnterKeyDialTheBoxText)
{
    Test_Servent t;
    t.Start();
    Servent& S = *t.s;
    QTcpServer server;
    Listen_Dialable(server);
    const QString host = "127.0.0.1:" + QString::number(server.serverPort());

    S.connection_controls().Set_txt_New_Connection({});
    S.connection_controls().Connect_To_Typed_Host();
    EXPECT_EQ(S.connections().lv_Connections.Count(), 0);

    S.connection_controls().Set_txt_New_Connection(host);
    S.connection_controls().Connect_To_Typed_Host();
    EXPECT_TRUE(S.connections().lv_Connections.Contains(host));
    EXPECT_EQ(S.C.txt_New_Connection, host);
    EXPECT_TRUE(Wait_Until([&] { return server.hasPendingConnections(); }));

    S.connection_controls().Set_txt_New_Connection(QStringLiteral("localhost:") + QString::number(server.serverPort()));
    S.connection_controls().Connect_To_Typed_Host();
    EXPECT_EQ(S.connections().lv_Connections.Count(), 2);
    EXPECT_EQ(S.connections().Outgoing_Count, 2);
}

TEST(ConnectionView, NumberBoxesTakeNumbersOnly)
{
    struct Case {
        QString text;
        int32_t want;
    };
    const Case cases[] = {{"4", 4}, {" 7 ", 7}, {"2.5", 2}, {"3.5", 4}, {"abc", 4}, {"", 4}};
    QTemporaryDir dir;
    Servent S(dir.path());
    S.settings.keepupnet = S.settings.incomingnet = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        S.connection_controls().Set_txt_KeepConUp(c.text);
        S.connection_controls().Set_txt_Incoming_Max(c.text);
        EXPECT_EQ(S.C.txt_KeepConUp, c.text);
        EXPECT_EQ(S.settings.keepupnet, c.want);
        EXPECT_EQ(S.settings.incomingnet, c.want);
        S.settings.keepupnet = S.settings.incomingnet = 4;
    }
}

TEST(StatusReport, SlotThatWasNeverConnectedShowsTheInitialValues)
{
    QTemporaryDir dir;
    Servent S(dir.path());
    EXPECT_EQ(S.connections().Status_Report(), "");
    ASSERT_EQ(S.connections().Get_New_Socket(), 0);
    const QString block0 = "Sock:0\r\n"
                           "       Connected:False\r\n"
                           "       Current:\r\n"
                           "       Last:\r\n"
                           "       File Number: 0\r\n"
                           "       File Size: 0\r\n"
                           "       File ID: 0\r\n"
                           "       File ClientID: \r\n"
                           "       File Start Time: 0\r\n"
                           "       File Path: \r\n"
                           "       Socket In Use: True\r\n"
                           "       Socket Negotiated: False\r\n"
                           "       Buffered Bytes: 0\r\n"
                           "       Buffer Active:False\r\n"
                           "       Buffer Contains Bytes:False\r\n"
                           "       Connection Type:0\r\n"
                           "       Listview Key:\r\n"
                           "       Sent:0\r\n"
                           "       Received:0\r\n"
                           "       Dropped:0\r\n"
                           "       Total Sent:0\r\n"
                           "       Start Time:0\r\n"
                           "       Sock State:False\r\n"
                           "       Last Error:\r\n";
    EXPECT_EQ(S.connections().Status_Report(), block0);

    // Blocks follow each other with nothing between them.
    ASSERT_EQ(S.connections().Get_New_Socket(), 1);
    S.connections().Rec(1).Packets_Sent = 12;
    S.connections().Rec(1).Sock_List_Key = QStringLiteral("1.2.3.4:6346");
    const QString report = S.connections().Status_Report();
    ASSERT_TRUE(report.startsWith(block0 + "Sock:1\r\n"));
    EXPECT_TRUE(report.contains("       Listview Key:1.2.3.4:6346\r\n       Sent:12\r\n"));
    EXPECT_TRUE(report.endsWith("       Last Error:\r\n"));
}

// ---- The socket seam ----

namespace {

struct Counting_Handler : SocketControl::Handler {
    SocketControl* control = nullptr;
    int connected = 0, data_events = 0, errors = 0, closes = 0;
    QByteArray received;
    std::function<void(int)> on_data;
    void Sock_Connection_Request(qintptr) override {}
    void Sock_Connected(int) override { ++connected; }
    void Sock_Data(int i, qint64 count) override
    {
        ++data_events;
        received += control->Read_Bytes(i, count);
        if (on_data)
            on_data(i);
    }
    void Sock_Error(int, int, const QString&) override { ++errors; }
    void Sock_Remote_Close(int) override { ++closes; }
};

// A socket of the control connected on slot 0 to a loopback server; far is the server's end.
std::unique_ptr<QTcpSocket> Connect_Slot0(SocketControl& c, Counting_Handler& h, QTcpServer& server)
{
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    c.Connect(0, QStringLiteral("127.0.0.1"), server.serverPort(), false);
    EXPECT_TRUE(Wait_Until([&] { return h.connected == 1 && server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> far(server.nextPendingConnection());
    far->setParent(nullptr);
    return far;
}

} // namespace

TEST(SocketSeam, RemoteCloseArrivesOnceAfterTheLastBytes)
{
    Counting_Handler h;
    SocketControl c(h);
    h.control = &c;
    QTcpServer server;
    auto far = Connect_Slot0(c, h, server);
    far->write("abc");
    far->disconnectFromHost();
    ASSERT_TRUE(Wait_Until([&] { return h.closes > 0; }));
    Pump(200);
    EXPECT_EQ(h.closes, 1);
    EXPECT_EQ(h.errors, 0);
    EXPECT_EQ(h.received, "abc");
}

TEST(SocketSeam, SocketClosedWhileItsOwnDataEventLetsEventsRun)
{
    Counting_Handler h;
    SocketControl c(h);
    h.control = &c;
    QTcpServer server;
    auto far = Connect_Slot0(c, h, server);
    // The data handler lets events run, as the descriptor processor does
    // between two descriptors, and another event closes the socket meanwhile:
    // the socket must outlive the data event it is still inside.
    h.on_data = [&](int i) {
        QTimer::singleShot(0, [&c, i] { c.Close_Now(i); });
        far->write("more");
        far->disconnectFromHost();
        for (int k = 0; k < 20; ++k) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    };
    far->write("first");
    far->flush();
    // Inside a running event loop, as in the program.
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(h.data_events, 1);
    EXPECT_EQ(h.closes, 0);
    EXPECT_EQ(h.errors, 0);
    EXPECT_FALSE(c.Is_Connected(0));
}

TEST(SocketSeam, ReleasedRecordGetsNoEventsFromItsOldSocket)
{
    Test_Servent t;
    Start_Listening(t);
    Servent& S = *t.s;
    std::unique_ptr<QTcpSocket> peer;
    const int slot = Handshaken_Peer(t, peer);
    ASSERT_GE(slot, 0);
    const double bytes_in = S.Stats.Bytes_In();
    const QString key = Key_Of(*peer);
    S.connections().Rec(slot).Kill_Me();
    peer->write("late bytes");
    peer->disconnectFromHost();
    Pump(300);
    EXPECT_EQ(S.Stats.Bytes_In(), bytes_in);
    EXPECT_NE(S.connections().Rec(slot).Last_Error, "Disconnect");
    // Nobody lowered the counter or took the row: no event reached the servent.
    EXPECT_EQ(S.connections().Incoming_Count, 1);
    EXPECT_TRUE(S.connections().lv_Connections.Contains(key));
}

TEST(SocketSeam, SendBytesAnswersMinusOneOnceTheSendQueueIsFull)
{
    Counting_Handler h;
    SocketControl c(h);
    h.control = &c;
    QTcpServer server;
    auto far = Connect_Slot0(c, h, server); // never reads
    const QByteArray chunk(64 * 1024, 'q');
    qint64 taken = 0;
    qint64 answer = 0;
    for (int k = 0; k < 1000 && answer >= 0; ++k) {
        answer = c.Send_Bytes(0, chunk);
        if (answer > 0)
            taken += answer;
    }
    EXPECT_EQ(answer, -1);
    EXPECT_GE(taken, SocketControl::Send_Queue_Limit);
    EXPECT_FALSE(c.Is_Writable(0));
    EXPECT_TRUE(c.Is_Connected(0));
}
