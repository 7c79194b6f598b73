// The servent relaying with its window shown on an X display, as users run it:
// the engine and a shown QMainWindow in one process, on the dispatcher the
// platform plugin brings (bench/run starts Xvfb for it). Rows:
//   relay    three peers; against the headless rate of the same run (a child
//            process of this program on the servent's own dispatcher);
//   many     the same with 200 silent connections open; against three peers;
//   busy     three peers and 200 that each get every relay; against the
//            minimal epoll forwarder;
//   delay    how long an event posted to the window waits, as a click's does,
//            during a 30-second flood; against the same with no flood.
// Every figure also shows its ratio to the forwarder of the same run.
#include "bench_rows.h"
#include "core/epoll_dispatcher.h"
#include "relay_runs.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QWindow>

using namespace qv;
using namespace qv::bench;

namespace {

Drive_Plan Plan_Named(const std::string& name)
{
    if (name == "busy")
        return Busy_Plan();
    Drive_Plan p = Relay_Plan();
    if (name == "many")
        p.idle = 200;
    return p;
}

// The headless side: this program again, as a child on the servent's own
// dispatcher, running one round of the named plan.
int Headless_Round(int argc, char** argv)
{
    QCoreApplication::setEventDispatcher(new Epoll_Dispatcher);
    QCoreApplication app(argc, argv);
    const Figure f = Through_Servent(Plan_Named(argv[2]));
    if (!f.ok) {
        std::printf("ERROR %s\n", f.error.c_str());
        return 1;
    }
    std::printf("RATE %.3f\n", f.Descriptors_Per_Second());
    return 0;
}

Figure Through_Headless_Child(const std::string& name)
{
    Figure f;
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --headless-round " + name;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) {
        f.error = "the headless side did not start";
        return f;
    }
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, child) != nullptr;
    ::pclose(child);
    double rate = 0;
    if (got && std::sscanf(line, "RATE %lf", &rate) == 1 && rate > 0) {
        // Recast as a figure: the rate is all the rows use.
        f.ok = true;
        f.r.ok = true;
        f.r.seconds = 1;
        f.r.sent = uint64_t(rate);
        return f;
    }
    f.error = got ? std::string("headless side: ") + line : "the headless side printed nothing";
    while (!f.error.empty() && f.error.back() == '\n')
        f.error.pop_back();
    return f;
}

// Best of rounds for each of several sides, alternating their order.
bool Best_Rates(int rounds, const std::vector<std::function<Figure()>>& sides, std::vector<double>& best,
                std::string& error)
{
    best.assign(sides.size(), 0);
    for (int k = 0; k < rounds; ++k) {
        for (size_t n = 0; n < sides.size(); ++n) {
            const size_t side = (k % 2 == 0) ? n : sides.size() - 1 - n;
            const Figure f = sides[side]();
            if (!f.ok) {
                error = f.error;
                return false;
            }
            best[side] = std::max(best[side], f.Descriptors_Per_Second());
        }
    }
    return true;
}

std::string With_Forwarder(double ours, double forwarder)
{
    return Rate_Text(ours, " desc/s") + " (" + Ratio_Text(ours / forwarder) + " fwd)";
}

double Window_Relay_3 = 0; // the relay row's figure, compared with by the many row
double Forwarder_3 = 0;

void Relay_Row(int rounds)
{
    const std::string name = "window shown: relay, 3 peers (vs headless, same run)";
    std::vector<double> best;
    std::string error;
    const Drive_Plan plan = Relay_Plan();
    if (!Best_Rates(rounds,
                    {[&] { return Through_Servent(plan); }, [&] { return Through_Headless_Child("relay"); },
                     [&] { return Through_Forwarder(plan); }},
                    best, error)) {
        Print_Failed_Row(name, error, ">= 0.80x");
        return;
    }
    Window_Relay_3 = best[0];
    Forwarder_3 = best[2];
    const double ratio = best[0] / best[1];
    Print_Row({name, With_Forwarder(best[0], best[2]), With_Forwarder(best[1], best[2]), Ratio_Text(ratio), ">= 0.80x",
               ratio >= 0.8});
}

void Many_Row(int rounds)
{
    const std::string name = "window shown: relay with 200 silent connections (vs 3 peers, window shown)";
    std::vector<double> best;
    std::string error;
    if (!Best_Rates(
            rounds,
            {[&] { return Through_Servent(Plan_Named("many")); }, [&] { return Through_Servent(Relay_Plan()); }}, best,
            error)) {
        Print_Failed_Row(name, error, ">= 0.90x");
        return;
    }
    const double ratio = best[0] / best[1];
    const auto text = [&](double v) {
        return Forwarder_3 > 0 ? With_Forwarder(v, Forwarder_3) : Rate_Text(v, " desc/s");
    };
    Print_Row({name, text(best[0]), text(best[1]), Ratio_Text(ratio), ">= 0.90x", ratio >= 0.9});
}

void Busy_Row(int rounds)
{
    const std::string name = "window shown: 3 peers + 200 that get every relay (vs epoll forwarder)";
    std::vector<double> best;
    std::string error;
    const Drive_Plan plan = Busy_Plan();
    if (!Best_Rates(rounds, {[&] { return Through_Servent(plan); }, [&] { return Through_Forwarder(plan); }}, best,
                    error)) {
        Print_Failed_Row(name, error, ">= 0.50x");
        return;
    }
    const double ratio = best[0] / best[1];
    Print_Row({name, Rate_Text(best[0], " desc/s"), Rate_Text(best[1], " desc/s"), Ratio_Text(ratio), ">= 0.50x",
               ratio >= 0.5});
}

// ---- Responsiveness ----

// An event posted to the window from another thread, as the display's reader
// posts a click: it carries the moment it was posted.
struct Probe_Event : QEvent {
    static QEvent::Type Kind()
    {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit Probe_Event(double posted) : QEvent(Kind()), posted_at(posted) {}
    double posted_at;
};

class Probe_Receiver : public QObject {
public:
    std::vector<double> delays; // seconds
    bool event(QEvent* e) override
    {
        if (e->type() != Probe_Event::Kind())
            return QObject::event(e);
        delays.push_back(Wall_Seconds() - static_cast<Probe_Event*>(e)->posted_at);
        return true;
    }
};

// Posts a probe every 10 ms until stopped; answers the delays seen meanwhile.
class Prober {
public:
    explicit Prober(Probe_Receiver& r) : receiver_(r)
    {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                QCoreApplication::postEvent(&receiver_, new Probe_Event(Wall_Seconds()));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~Prober() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    Probe_Receiver& receiver_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Delays {
    double median = 0;
    double worst = 0;
    size_t count = 0;
};

Delays Summary(std::vector<double> d)
{
    Delays s;
    if (d.empty())
        return s;
    std::sort(d.begin(), d.end());
    s.median = d[d.size() / 2];
    s.worst = d.back();
    s.count = d.size();
    return s;
}

void Delay_Rows()
{
    const std::string median_name = "window shown: delay of a posted event during a 30-s flood, median (vs no flood)";
    const std::string worst_name = "window shown: delay of a posted event during a 30-s flood, worst (vs no flood)";
    // With nothing to relay.
    Delays idle;
    {
        Probe_Receiver receiver;
        Prober prober(receiver);
        Run_Until([] { return false; }, 3);
        prober.Stop();
        QCoreApplication::sendPostedEvents(&receiver);
        idle = Summary(receiver.delays);
    }
    Drive_Plan plan = Relay_Plan();
    plan.per_peer = 1 << 30;
    plan.flood_s = 30;
    plan.limit_s = 90;
    Probe_Receiver receiver;
    Figure f;
    {
        Prober prober(receiver);
        f = Through_Servent(plan);
        prober.Stop();
    }
    QCoreApplication::sendPostedEvents(&receiver);
    const Delays flood = Summary(receiver.delays);
    if (!f.ok || flood.count == 0) {
        const std::string why = f.ok ? "no probe was handled" : f.error;
        Print_Failed_Row(median_name, why, "<= 50 ms");
        Print_Failed_Row(worst_name, why, "<= 200 ms");
        return;
    }
    const std::string during =
        " (" + std::to_string(flood.count) + " probes, " + Rate_Text(f.Descriptors_Per_Second(), " desc/s") + ")";
    Print_Row({median_name, Time_Text(flood.median) + during, Time_Text(idle.median),
               Ratio_Text(flood.median / std::max(idle.median, 1e-6)), "<= 50 ms", flood.median <= 0.050});
    Print_Row({worst_name, Time_Text(flood.worst), Time_Text(idle.worst),
               Ratio_Text(flood.worst / std::max(idle.worst, 1e-6)), "<= 200 ms", flood.worst <= 0.200});
}

} // namespace

// Arguments: the rows to run (relay, many, busy, delay), all by default;
// --rounds N. Needs an X display (DISPLAY set, the xcb platform).
int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--headless-round") == 0)
        return Headless_Round(argc, argv);
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        Print_Failed_Row("window shown", "no X display (the xcb platform is needed)", "-");
        return 1;
    }
    QMainWindow window;
    auto* label = new QLabel(QStringLiteral("Relaying"));
    window.setCentralWidget(label);
    window.resize(800, 600);
    window.show();
    Run_Until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10);
    int rounds = 3;
    const std::vector<std::string> rows = Rows_Asked(argc, argv, {"relay", "many", "busy", "delay"}, rounds);
    for (const std::string& row : rows) {
        if (row == "relay")
            Relay_Row(rounds);
        else if (row == "many")
            Many_Row(rounds);
        else if (row == "busy")
            Busy_Row(rounds);
        else if (row == "delay")
            Delay_Rows();
    }
    return 0;
}
