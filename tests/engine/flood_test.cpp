// Floods and load on one complete servent: five hundred peers at once, a peer
// that sends descriptors as fast as it can while three others keep asking,
// two hundred connections that trickle a request a byte a second while a file
// is uploaded, and connections opened and dropped in a tight loop. The peers
// are plain sockets on threads of their own; the servent runs on the test's
// event loop. After each load the servent must answer a fresh handshake and
// ping, and its memory must stay bounded (the peak is printed).
#include "support/servent_fixture.h"

#include "raw_peer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

constexpr uint8_t Ping_Fn = 0x00, Pong_Fn = 0x01, Push_Fn = 0x40, Query_Fn = 0x80, Hit_Fn = 0x81;

// Runs work on a thread of its own while the servent's event loop runs here;
// every piece of work is bounded by its own time limits, so the join ends.
void Off_Thread(const std::function<void()>& work, int timeout_ms)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    raw::Run_Until([&] { return done.load(); }, timeout_ms);
    t.join();
}

// A handshake, then pings of TTL 1 that the servent answers with its pong.
struct Handshaken {
    int fd = -1;
    std::string in;
};

bool Handshake(Handshaken& p, int port, int timeout_ms = 10000)
{
    p.fd = raw::Connect(port);
    if (p.fd < 0 || !raw::Send_All(p.fd, raw::Connect_Line))
        return false;
    if (!raw::Read_Until(p.fd, p.in, raw::OK_Line.size(), timeout_ms) || p.in.compare(0, 13, raw::OK_Line) != 0)
        return false;
    p.in.erase(0, raw::OK_Line.size());
    return true;
}

// Reads until a descriptor of `function` answering `id` arrives.
bool Answer_Arrives(Handshaken& p, uint8_t function, const std::string& id, int timeout_ms = 10000)
{
    QElapsedTimer t;
    t.start();
    bool found = false;
    while (!found && t.elapsed() < timeout_ms) {
        if (!raw::Read_Some(p.fd, p.in, 100))
            return false;
        raw::Cut_Descriptors(p.in, [&](uint8_t fn, const std::string& got, const char*, size_t) {
            found = found || (fn == function && got == id);
        });
    }
    return found;
}

// What must hold after every load: a new peer is taken in and its ping answered.
bool Fresh_Peer_Answered(int port)
{
    std::atomic<bool> ok{false};
    Off_Thread(
        [&] {
            Handshaken p;
            if (Handshake(p, port)) {
                const std::string id = raw::Id(999, 1);
                ok = raw::Send_All(p.fd, raw::Descriptor(id, Ping_Fn, 1, 0)) && Answer_Arrives(p, Pong_Fn, id);
            }
            raw::Close(p.fd);
        },
        30000);
    return ok;
}

// Two words of the shared file's name, fifteen different texts in turn: the
// servent bans a query text that comes four times in a row.
std::string Query_Text(size_t n)
{
    static const char* const words[] = {"flood", "answer", "alpha", "beta", "gamma", "delta"};
    std::vector<std::string> pairs;
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            pairs.push_back(std::string(words[j]) + ' ' + words[i]);
    return pairs[n % pairs.size()];
}

class Load : public ::testing::Test {
protected:
    QTemporaryDir share;
    std::unique_ptr<Test_Servent> T;
    QByteArray upload_file;
    long rss_before_kb = 0;
    long open_files = 0; // the open-file limit in force

    void SetUp() override
    {
        open_files = Raise_Open_File_Limit();
        ASSERT_GT(open_files, 0);
        QFile answer(share.filePath(QStringLiteral("flood answer alpha beta gamma delta.mp3")));
        ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
        answer.write(QByteArray(1000, 'a'));
        answer.close();
        upload_file.resize(1 << 20);
        for (int k = 0; k < upload_file.size(); ++k)
            upload_file[k] = char((k * 131 + k / 4096) % 256);
        QFile big(share.filePath(QStringLiteral("upload.mp3")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(upload_file);
        big.close();
        T = std::make_unique<Test_Servent>(
            QMap<QString, QString>{{"databasepath", share.path()}, {"incomingnet", "2000"}, {"maxUL", "10"}});
        T->Start();
        ASSERT_EQ(S().Socks.Local_Port(), T->port);
        ASSERT_EQ(S().Library.Count(), 2);
        rss_before_kb = raw::Status_Kb("VmRSS");
    }
    Servent& S() { return *T->s; }
    int Port() const { return T->port; }
    int Records_In_Use()
    {
        int n = 0;
        for (int i = 0; i <= S().connections().Max_Sock; ++i)
            n += S().connections().Has_Rec(i) && S().connections().Rec(i).In_Use;
        return n;
    }
    // Prints the memory figures of the test process (servent and peers) and
    // answers the growth of the peak over the resident size at the start.
    // Under AddressSanitizer freed memory is held back in quarantine, so the
    // figures are printed but say nothing of the servent: the growth is 0.
    long Report_Memory(const char* what)
    {
        const long peak = raw::Status_Kb("VmHWM"), now = raw::Status_Kb("VmRSS");
        std::printf("[ memory ] %s: resident %ld kB at the start, %ld kB now, peak %ld kB\n", what, rss_before_kb, now,
                    peak);
        RecordProperty("peak_rss_kb", int(peak));
#ifdef __SANITIZE_ADDRESS__
        return 0;
#else
        return peak - rss_before_kb;
#endif
    }
};

} // namespace

TEST_F(Load, FiveHundredPeersAtOnceAreAllTakenInAndAnswered)
{
    constexpr int N = 500;
    if (open_files < 2 * N + 100)
        GTEST_SKIP() << "the open-file limit is too low for " << N << " connections";
    std::vector<Handshaken> peers(N);
    std::atomic<int> taken{0}, answered{0};
    Off_Thread(
        [&] {
            // Every connection is opened before any is read from.
            for (Handshaken& p : peers)
                p.fd = raw::Connect(Port(), false);
            for (Handshaken& p : peers)
                if (p.fd >= 0 && raw::Wait_For(p.fd, POLLOUT, 10000))
                    raw::Send_All(p.fd, raw::Connect_Line);
            for (Handshaken& p : peers)
                if (p.fd >= 0 && raw::Read_Until(p.fd, p.in, raw::OK_Line.size(), 20000) &&
                    p.in.compare(0, 13, raw::OK_Line) == 0) {
                    p.in.erase(0, raw::OK_Line.size());
                    ++taken;
                }
            for (int k = 0; k < N; ++k)
                raw::Send_All(peers[size_t(k)].fd, raw::Descriptor(raw::Id(uint32_t(k), 1), Ping_Fn, 1, 0));
            for (int k = 0; k < N; ++k)
                answered += Answer_Arrives(peers[size_t(k)], Pong_Fn, raw::Id(uint32_t(k), 1), 20000);
        },
        90000);
    EXPECT_EQ(taken, N);
    EXPECT_EQ(answered, N);
    EXPECT_EQ(S().connections().Incoming_Count, N);
    EXPECT_EQ(S().connections().lv_Connections.Count(), N);

    for (Handshaken& p : peers)
        raw::Close(p.fd);
    EXPECT_TRUE(raw::Run_Until([&] { return S().connections().Incoming_Count == 0 && Records_In_Use() == 0; }, 30000))
        << S().connections().Incoming_Count << " counted, " << Records_In_Use() << " records in use";
    EXPECT_EQ(S().connections().lv_Connections.Count(), 0);
    EXPECT_TRUE(Fresh_Peer_Answered(Port()));
    EXPECT_LT(Report_Memory("500 peers"), 256 * 1024);
}

// A peer floods new pings and queries (relayed to everyone), pongs and hits
// nobody asked for, pushes for nobody and repeats, as fast as it can and never
// reading, for 30 seconds. Three other peers ask for a pong and a hit ten
// times a second all along and count the answers meant for them among
// everything relayed to them.
TEST_F(Load, ThreePeersKeepTheirAnswersWhileOneFloods)
{
    constexpr int Flood_Ms = 30000;
    std::atomic<bool> stop{false}, stop_asking{false};
    std::atomic<long long> flooded{0};
    std::atomic<int> flooder_connections{1};

    struct Asker {
        int asked_pings = 0, asked_queries = 0, pongs = 0, hits = 0, late_answers = 0;
        bool up = false, in_step = true;
    };
    std::vector<Asker> askers(3);

    std::vector<std::thread> threads;
    for (int a = 0; a < 3; ++a)
        threads.emplace_back([&, a] {
            Asker& me = askers[size_t(a)];
            Handshaken p;
            me.up = Handshake(p, Port());
            if (!me.up)
                return;
            std::unordered_set<std::string> pings, queries;
            QElapsedTimer since_ask, clock;
            since_ask.start();
            clock.start();
            uint64_t n = 0;
            auto cut = [&](uint8_t fn, const std::string& id, const char*, size_t) {
                if (fn == Pong_Fn && pings.erase(id)) {
                    ++me.pongs;
                    me.late_answers += clock.elapsed() > Flood_Ms / 2;
                } else if (fn == Hit_Fn && queries.erase(id)) {
                    ++me.hits;
                    me.late_answers += clock.elapsed() > Flood_Ms / 2;
                }
            };
            while (!stop) {
                if (!stop_asking && since_ask.elapsed() >= 100) {
                    since_ask.restart();
                    const std::string ping = raw::Id(uint32_t(100 + a), ++n), query = raw::Id(uint32_t(100 + a), ++n);
                    pings.insert(ping);
                    queries.insert(query);
                    raw::Send_All(p.fd, raw::Descriptor(ping, Ping_Fn, 2, 0) +
                                            raw::Query(query, 2, Query_Text(n / 2 + 5 * size_t(a))));
                    ++me.asked_pings;
                    ++me.asked_queries;
                }
                if (!raw::Read_Some(p.fd, p.in, 5))
                    break;
                me.in_step = raw::Cut_Descriptors(p.in, cut) && me.in_step;
            }
            raw::Close(p.fd);
        });

    threads.emplace_back([&] {
        Handshaken p;
        if (!Handshake(p, Port()))
            return;
        // Blocks of descriptors whose identifiers change from block to block.
        uint64_t n = 0;
        std::string block;
        size_t at = 0;
        while (!stop) {
            if (at == block.size()) {
                if (!block.empty())
                    flooded += 6 * 200;
                block.clear();
                at = 0;
                for (int k = 0; k < 200; ++k) {
                    ++n;
                    block += raw::Descriptor(raw::Id(7, n), Ping_Fn, 7, 0);
                    block += raw::Query(raw::Id(8, n), 7, "nothing shared " + std::to_string(n));
                    block += raw::Descriptor(raw::Id(9, n), Pong_Fn, 7, 0, std::string(14, '\x01'));
                    block += raw::Descriptor(raw::Id(10, n), Hit_Fn, 7, 0, std::string(40, '\x02'));
                    block += raw::Descriptor(raw::Id(11, n), Push_Fn, 7, 0, std::string(26, '\x03'));
                    block += raw::Descriptor(raw::Id(7, n), Ping_Fn, 7, 0); // a repeat
                }
            }
            const ssize_t sent = ::send(p.fd, block.data() + at, block.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                at += size_t(sent);
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                raw::Wait_For(p.fd, POLLOUT, 100);
            } else {
                // Dropped by the servent: a flooder comes straight back.
                ++flooder_connections;
                raw::Close(p.fd);
                p.in.clear();
                if (!Handshake(p, Port()))
                    break;
                block.clear();
                at = 0;
            }
        }
        raw::Close(p.fd);
    });

    raw::Run_Until([] { return false; }, Flood_Ms);
    stop_asking = true;
    // The last questions get their answers before the peers stop reading.
    raw::Run_Until([] { return false; }, 2000);
    stop = true;
    raw::Run_Until([] { return false; }, 200);
    for (std::thread& t : threads)
        t.join();

    std::printf("[ flood  ] the flooding peer wrote %lld descriptors in %d s over %d connections; the servent took "
                "in %lld descriptors\n",
                flooded.load(), Flood_Ms / 1000, flooder_connections.load(),
                qint64(S().Stats.Init_In() + S().Stats.Resp_In() + S().Stats.Push_In() + S().Stats.Query_In() +
                       S().Stats.Hits_In()));
    EXPECT_GT(flooded.load(), 10000);
    // A peer that outruns the servent is slowed, never dropped.
    EXPECT_EQ(flooder_connections.load(), 1);
    for (const Asker& a : askers) {
        std::printf("[ flood  ] asker: %d/%d pongs, %d/%d hits, %d answers in the second half\n", a.pongs,
                    a.asked_pings, a.hits, a.asked_queries, a.late_answers);
        ASSERT_TRUE(a.up);
        EXPECT_TRUE(a.in_step) << "the stream relayed to a peer lost its framing";
        EXPECT_GT(a.asked_pings, 0);
        // A full send queue may cost an answer now and then; a starved peer loses most.
        EXPECT_GE(a.pongs * 10, a.asked_pings * 9);
        EXPECT_GE(a.hits * 10, a.asked_queries * 9);
        EXPECT_GT(a.late_answers, 0);
    }
    EXPECT_TRUE(raw::Run_Until([&] { return Records_In_Use() == 0; }, 20000));
    EXPECT_TRUE(Fresh_Peer_Answered(Port()));
    EXPECT_LT(Report_Memory("descriptor flood"), 256 * 1024);
}

// A peer sends queries as fast as it can for ten seconds, never reading (of
// TTL 1 and for nothing shared: none is answered or relayed). It is slowed by
// TCP's window, not dropped: it stays connected, every descriptor it sent is
// taken in and none is dropped, what the servent holds for it stays bounded,
// and another peer's pings are answered all along.
TEST_F(Load, AFastPeerIsSlowedNotDropped)
{
    constexpr int Flood_Ms = 10000;
    constexpr int Block = 500;
    // The peers keep their own time: the servent's loop may be inside one long
    // pass for the fast peer all along.
    std::atomic<bool> flood_done{false}, ask_done{false}, flooder_up{false}, flooder_cut{false}, asker_up{false};
    std::atomic<long long> sent{0};
    std::atomic<int> asked{0}, answered{0};
    Handshaken flooder;

    std::thread flood([&] {
        QElapsedTimer clock;
        clock.start();
        if (Handshake(flooder, Port()))
            flooder_up = true;
        uint64_t n = 0;
        while (flooder_up && clock.elapsed() < Flood_Ms) {
            std::string block;
            for (int k = 0; k < Block; ++k) {
                ++n;
                char text[32];
                std::snprintf(text, sizeof text, "nothing shared %08llu", static_cast<unsigned long long>(n));
                block += raw::Query(raw::Id(7, n), 1, text);
            }
            if (!raw::Send_All(flooder.fd, block, 20000)) {
                flooder_cut = true;
                break;
            }
            sent += Block;
        }
        flood_done = true;
    });
    std::thread ask([&] {
        QElapsedTimer clock;
        clock.start();
        Handshaken p;
        if (Handshake(p, Port()))
            asker_up = true;
        uint64_t n = 0;
        while (asker_up && clock.elapsed() < Flood_Ms) {
            const std::string id = raw::Id(100, ++n);
            ++asked;
            if (raw::Send_All(p.fd, raw::Descriptor(id, Ping_Fn, 1, 0)) && Answer_Arrives(p, Pong_Fn, id, 2000))
                ++answered;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        raw::Close(p.fd);
        ask_done = true;
    });

    // What the servent holds for any connection: its buffer and what its socket read ahead.
    qsizetype most_held = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        for (int i = 0; i <= S().connections().Max_Sock; ++i)
            if (S().connections().Has_Rec(i))
                most_held = std::max<qsizetype>(most_held,
                                                S().connections().Rec(i).Byters.size() + S().Socks.Bytes_Available(i));
    });
    sample.start(20);
    raw::Run_Until([&] { return flood_done && ask_done; }, Flood_Ms + 60000);
    raw::Run_Until([&] { return flood_done && ask_done && S().Stats.Query_In() >= sent.load(); }, 30000);
    sample.stop();
    flood.join();
    ask.join();

    std::printf("[ flood  ] the fast peer wrote %lld queries in %d s; the servent took in %lld, dropped %lld; at most "
                "%lld bytes held for one connection; %d/%d pings of the other peer answered\n",
                sent.load(), Flood_Ms / 1000, qint64(S().Stats.Query_In()), qint64(S().Stats.Dropped_Count()),
                qint64(most_held), answered.load(), asked.load());
    ASSERT_TRUE(flooder_up);
    ASSERT_TRUE(asker_up);
    EXPECT_FALSE(flooder_cut);
    EXPECT_GT(sent.load(), 10 * Block);
    EXPECT_EQ(qint64(S().Stats.Query_In()), sent.load());
    EXPECT_EQ(S().Stats.Dropped_Count(), 0);
    EXPECT_TRUE(
        raw::Run_Until([&] { return S().connections().Incoming_Count == 1; }, 5000)); // the fast peer, still connected
    EXPECT_LT(most_held, 512 * 1024);
    EXPECT_GE(answered * 10, asked * 9);
    raw::Close(flooder.fd);
    EXPECT_LT(Report_Memory("fast peer"), 256 * 1024);
}

// A peer floods queries while another sends a ping every millisecond: the
// processor lets events run between two descriptors, so each connection's pass
// has the other's deliveries inside it. The passes must still end, and the
// loop below them get its turn: the peers go on until the test's own wait of
// two seconds is over, and give up by themselves only after a minute.
TEST_F(Load, TheLoopGetsItsTurnWhileTwoPeersSendWithoutPause)
{
    constexpr int Give_Up_Ms = 60000;
    std::atomic<bool> stop{false}, flooder_up{false}, chatty_up{false}, gave_up{false};
    std::atomic<long long> pings{0};
    auto peer = [&](bool flood, std::atomic<bool>& up) {
        QElapsedTimer clock;
        clock.start();
        Handshaken p;
        up = Handshake(p, Port());
        uint64_t n = 0;
        std::string block;
        size_t at = 0;
        while (up && !stop) {
            if (clock.elapsed() > Give_Up_Ms) {
                gave_up = true;
                break;
            }
            if (at == block.size()) {
                block.clear();
                at = 0;
                if (flood) {
                    for (int k = 0; k < 200; ++k, ++n)
                        block += raw::Query(raw::Id(7, n), 1, "nothing shared " + std::to_string(n));
                } else {
                    block = raw::Descriptor(raw::Id(8, ++n), Ping_Fn, 1, 0);
                    ++pings;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            const ssize_t sent = ::send(p.fd, block.data() + at, block.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                at += size_t(sent);
            else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                raw::Wait_For(p.fd, POLLOUT, 10); // a full window: the servent is busy, not gone
            else
                break;
            p.in.clear();
            raw::Read_Some(p.fd, p.in, 0); // the pongs of the chatty peer
        }
        raw::Close(p.fd);
    };
    std::thread flooder(peer, true, std::ref(flooder_up));
    std::thread chatty(peer, false, std::ref(chatty_up));

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(100);
    raw::Run_Until([] { return false; }, 2000);
    stop = true;
    tick.stop();
    raw::Run_Until([] { return false; }, 200);
    flooder.join();
    chatty.join();

    std::printf("[ flood  ] the loop's 2 s wait ended with %d ticks of a 100 ms timer; the chatty peer sent %lld "
                "pings, the servent took in %lld queries\n",
                ticks, pings.load(), qint64(S().Stats.Query_In()));
    ASSERT_TRUE(flooder_up);
    ASSERT_TRUE(chatty_up);
    EXPECT_FALSE(gave_up) << "the loop never got back to the test's own wait";
    EXPECT_GT(ticks, 0);
    EXPECT_GT(S().Stats.Query_In(), 0);
    EXPECT_TRUE(Fresh_Peer_Answered(Port()));
}

// Connections that send a byte of a request a second and never end it hold
// their sockets (for less than the time an unfinished request is given) but take nothing from an
// upload that runs meanwhile.
TEST_F(Load, SlowRequestsDoNotHoldUpAnUpload)
{
    constexpr int N = 200;
    if (open_files < 2 * N + 100)
        GTEST_SKIP() << "the open-file limit is too low for " << N << " connections";
    S().uploads().Set_sld_Throttle(1);
    std::atomic<bool> stop{false};
    std::atomic<int> still_open{0};
    std::thread trickle([&] {
        const std::string request = "GET /get/1/upload.mp3 HTTP/1.0\r\nUser-Agent: slow\r\n";
        std::vector<int> fds(N, -1);
        for (int& fd : fds)
            fd = raw::Connect(Port());
        for (size_t sent = 0; !stop && sent < request.size(); ++sent) {
            for (int fd : fds)
                if (fd >= 0)
                    raw::Send_All(fd, request.data() + sent, 1, 1000);
            for (int k = 0; k < 10 && !stop; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Open still: a read finds nothing and no close.
        for (int fd : fds) {
            std::string got;
            still_open += fd >= 0 && raw::Read_Some(fd, got, 0) && got.empty();
            raw::Reset(fd);
        }
    });
    raw::Run_Until([] { return false; }, 3000); // the trickle is under way

    std::string reply;
    bool closed = false;
    const int index = 1 + (S().Library.Item(1)->File_Name != QLatin1String("upload.mp3"));
    Off_Thread(
        [&] {
            int fd = raw::Connect(Port());
            raw::Send_All(fd, "GET /get/" + std::to_string(index) + "/upload.mp3 HTTP/1.0\r\n\r\n");
            closed = raw::Read_To_Close(fd, reply, 60000);
            raw::Close(fd);
        },
        70000);
    raw::Run_Until([] { return false; }, 1500);
    stop = true;
    Off_Thread([&] { trickle.join(); }, 20000);

    ASSERT_TRUE(closed) << "the upload did not end";
    const size_t body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(QByteArray::fromStdString(reply.substr(body + 4)), upload_file);
    EXPECT_EQ(still_open, N);
    ASSERT_TRUE(raw::Run_Until([&] { return Records_In_Use() == 0; }, 20000)) << Records_In_Use();
    EXPECT_TRUE(Fresh_Peer_Answered(Port()));
    EXPECT_LT(Report_Memory("slow requests"), 256 * 1024);
}

// The servent's clock: the real one, moved ahead by what a test adds, or
// held still while a test sets the scene.
struct Advanced_Clock : Clock {
    qint64 ahead = 0;
    qint64 held = -1;
    qint64 Tick() const override { return held >= 0 ? held : Clock::Tick() + ahead; }
    void Hold() { held = Tick(); }
    void Go_On() // from where it stood
    {
        ahead = held - Clock::Tick();
        held = -1;
    }
};

// Five thousand connections that send nothing take every slot; a real peer
// still gets one (the oldest silent connection gives way), relays, and a
// download from the servent succeeds. Twenty seconds on, the housekeeping
// tick closes every silent connection.
TEST_F(Load, SilentConnectionsGiveWayToRealPeersAndTimeOut)
{
    constexpr int N = 5000;
    if (open_files < N + Connections::Max_Slots + 200)
        GTEST_SKIP() << "the open-file limit (" << open_files << ") is too low for " << N << " silent connections";
    Advanced_Clock clock;
    S().Set_Clock(&clock);
    // The connections arrive while the servent runs, as a flood does. Each
    // connect returns once the system has queued it, so a full accept queue
    // holds the sender back instead of dropping its attempt for a second or
    // more. With a short queue (net.core.somaxconn at 128) that still takes
    // tens of seconds, so the servent's clock stands still meanwhile: no
    // silent connection grows old enough to be closed before every slot is
    // taken.
    clock.Hold();
    std::vector<int> silent(N, -1);
    Off_Thread(
        [&] {
            for (int& fd : silent)
                fd = raw::Connect(Port());
        },
        120000);
    ASSERT_TRUE(raw::Run_Until([&] { return Records_In_Use() == Connections::Max_Slots; }, 60000)) << Records_In_Use();
    raw::Run_Until([] { return false; }, 3000); // the rest of the backlog is taken in too
    clock.Go_On();

    Handshaken a, b;
    bool relayed = false, answered = false, closed = false;
    std::string reply;
    const int index = 1 + (S().Library.Item(1)->File_Name != QLatin1String("upload.mp3"));
    Off_Thread(
        [&] {
            if (!Handshake(a, Port()) || !Handshake(b, Port()))
                return;
            const std::string id = raw::Id(1, 1);
            raw::Send_All(a.fd, raw::Descriptor(id, Ping_Fn, 2, 0));
            answered = Answer_Arrives(a, Pong_Fn, id);
            relayed = Answer_Arrives(b, Ping_Fn, id);
            int fd = raw::Connect(Port());
            raw::Send_All(fd, "GET /get/" + std::to_string(index) + "/upload.mp3 HTTP/1.0\r\n\r\n");
            closed = raw::Read_To_Close(fd, reply, 60000);
            raw::Close(fd);
        },
        90000);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(relayed);
    ASSERT_TRUE(closed) << "the download did not end";
    const size_t body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(QByteArray::fromStdString(reply.substr(body + 4)), upload_file);

    clock.ahead += Connections::Unfinished_Limit_Ms;
    S().tmr_Update_Timer();
    EXPECT_TRUE(raw::Run_Until([&] { return Records_In_Use() == 2; }, 10000)) << Records_In_Use();
    EXPECT_EQ(S().connections().Incoming_Count, 2);
    for (int& fd : silent)
        raw::Close(fd);
    raw::Close(a.fd);
    raw::Close(b.fd);
    S().Set_Clock(nullptr);
}

// Thousands of connections, each dropped at a different point: before a
// byte, inside the handshake, right after it, after a descriptor, with a
// reset, after an upload request or a GIV nobody waits for. Every record is
// given back, so the slots never run out.
TEST_F(Load, ConnectionsOpenedAndDroppedInATightLoop)
{
    constexpr int Rounds = 3000;
    std::atomic<int> made{0};
    int next_port = 20000;
    Off_Thread(
        [&] {
            for (int k = 0; k < Rounds; ++k) {
                // Each connection from a port of its own: a port the kernel
                // hands out again while the servent's side of its last
                // connection lingers would stall the connect for a second.
                int fd = -1;
                while (fd < 0 && next_port < 32768)
                    fd = raw::Connect(Port(), true, next_port++);
                if (fd < 0)
                    fd = raw::Connect(Port());
                if (fd < 0)
                    continue;
                ++made;
                switch (k % 7) {
                case 0: break;
                case 1: raw::Send_All(fd, raw::Connect_Line.substr(0, 9), 1000); break;
                case 2: raw::Send_All(fd, raw::Connect_Line, 1000); break;
                case 3:
                    raw::Send_All(fd, raw::Connect_Line + raw::Descriptor(raw::Id(5, uint64_t(k)), Ping_Fn, 3, 0),
                                  1000);
                    break;
                case 4:
                    raw::Send_All(fd, raw::Connect_Line, 1000);
                    raw::Reset(fd);
                    continue;
                case 5: raw::Send_All(fd, std::string("GET /get/77/none.mp3 HTTP/1.0\r\n\r\n"), 1000); break;
                case 6: raw::Send_All(fd, std::string("GIV 3:0123456789ABCDEF0123456789ABCDEF/x.mp3\n\n"), 1000); break;
                }
                if (k % 2)
                    raw::Reset(fd);
                else
                    raw::Close(fd);
            }
        },
        120000);
    EXPECT_EQ(made, Rounds);
    EXPECT_TRUE(raw::Run_Until([&] { return Records_In_Use() == 0 && S().connections().Incoming_Count == 0; }, 30000))
        << Records_In_Use() << " records in use, " << S().connections().Incoming_Count << " counted";
    EXPECT_EQ(S().connections().lv_Connections.Count(), 0);
    std::printf("[ churn  ] %d connections; the highest slot used was %d\n", made.load(), S().connections().Max_Sock);
    EXPECT_LT(S().connections().Max_Sock + 1, Connections::Max_Slots) << "the slots ran out";
    EXPECT_TRUE(Fresh_Peer_Answered(Port()));
    EXPECT_LT(Report_Memory("open and drop"), 256 * 1024);
}
