// The deadlines of a running download: the connection, the reply's head, the
// body's first byte, and a floor under the rate of a running body. A source
// that never answers, or answers and then holds the connection without a
// byte, gives the download's slot back in bounded time.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "transfers/download_steps.h"
#include "transfers/format.h"

namespace qv {

namespace {

QString Span(qint64 ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) + QStringLiteral(" s") : QString::number(ms) + QStringLiteral(" ms");
}

} // namespace

void Downloads::Request_Sent(int i)
{
    if (S.connections().Has_Rec(i))
        reception::Enter_Stage(S, S.connections().Rec(i), reception::Stage_Head);
}

void Downloads::Watch_Deadlines()
{
    if (!tmr_Deadline.isActive())
        tmr_Deadline.start(int(deadlines.look_ms));
}

void Downloads::Check_Deadlines()
{
    using namespace reception;
    const qint64 now = S.Tick();
    bool running = false;
    for (int i = 0; i <= S.connections().Max_Sock; ++i) {
        if (!S.connections().Has_Rec(i) || !Is_Running_Download(S.connections().Rec(i)))
            continue;
        Sockets& r = S.connections().Rec(i);
        Sockets::Transfer_State& t = r.Transfer;
        const qint64 since = now - t.Stage_Tick;
        QString why;
        switch (t.Download_Stage) {
        case Stage_Connecting:
            if (since >= deadlines.connect_ms) {
                // As a connection the system gave up on: the source is asked to push.
                Download_Error(i, Sock_Error::Timed_Out,
                               QStringLiteral("Timed out: no connection in ") + Span(deadlines.connect_ms));
                continue;
            }
            break;
        case Stage_Head:
            if (since >= deadlines.head_ms)
                why = t.Download_Refused ? u'"' + t.Refused_Reply + QStringLiteral("\" and no more in ") +
                                               Span(deadlines.head_ms)
                                         : QStringLiteral("no reply in ") + Span(deadlines.head_ms);
            break;
        case Stage_First_Byte:
            if (since >= deadlines.first_byte_ms)
                why = QStringLiteral("no byte of the body in ") + Span(deadlines.first_byte_ms);
            break;
        default:
            if (since < deadlines.window_ms)
                break;
            if (t.Body_Bytes - t.Window_Bytes < deadlines.floor_bytes) {
                why = QStringLiteral("fewer than %1 bytes in %2")
                          .arg(Group_Digits(double(deadlines.floor_bytes)), Span(deadlines.window_ms));
            } else {
                t.Stage_Tick = now;
                t.Window_Bytes = t.Body_Bytes;
            }
            break;
        }
        if (why.isEmpty()) {
            running = true;
            continue;
        }
        const QString key = r.Sock_List_Key;
        End_Download(S, r, QStringLiteral("Error: timed out: ") + why);
        Try_Next_Source(key);
    }
    if (!running)
        tmr_Deadline.stop();
}

} // namespace qv
