// The housekeeping tick: every 2500 ms the outgoing connections are topped up
// from the host catcher, and what the user sees of the network is refreshed:
// the connection rows, the two status-line labels, the fifteen statistics
// values and the blocked-search count.
#include "engine/servent.h"

#include "core/text_numbers.h"

namespace qv {

namespace {

// Bytes over milliseconds: thousands of bytes a second, two decimals. A rate
// over no time at all is not written (the label keeps its last value).
void Set_Rate(QString& label, double bytes, double ms)
{
    if (ms == 0)
        return;
    label = Fixed_Decimals(bytes / ms, 2) + QStringLiteral(" k/s");
}

QString Pair(qint64 in, qint64 out)
{
    return QString::number(in) + u'/' + QString::number(out);
}

} // namespace

void Servent::tmr_Update_Timer()
{
    // 1.
    Flood_From_Catcher();

    // 2. The connection rows: counters for a connection past its handshake,
    // the buffered bytes for every one.
    for (int p = 1; p <= lv_Connections.Count(); ++p) {
        const QString slot = lv_Connections.Sub(p, 3);
        if (!Is_Numeric(slot))
            continue;
        const int i = int(Val(slot));
        if (i < 0 || i > Max_Sock)
            continue;
        const Sockets& r = Rec(i);
        const QString status = lv_Connections.Sub(p, 2);
        if (status.startsWith(QLatin1String("OK")) || status == QLatin1String("Connected"))
            lv_Connections.Set_Sub(p, 2,
                                   QStringLiteral("OK       ") + QString::number(r.Packets_Sent) + u'/' +
                                       QString::number(r.Packets_Received) + u'/' + QString::number(r.Packets_Dropped));
        lv_Connections.Set_Sub(p, 4, QString::number(r.Num_Buffed()));
    }

    // 3. to 5. The status line.
    const QString size = Online_Size < 1000000
                             ? Group_Digits(double(Online_Size), 4) + QStringLiteral(" Mb")
                             : Fixed_Decimals(double(Online_Size) / 1000000, 3) + QStringLiteral(" Tb");
    C.lbl_Stats[0] = QStringLiteral(" ONLINE: ") + QString::number(Online_Hosts) + QStringLiteral(" Hosts, ") +
                     Group_Digits(double(Online_Files), 1) + QStringLiteral(" Files, ") + size;
    C.lbl_Stats[1] = QStringLiteral(" CONNECTIONS: ") + QString::number(Outgoing_Count) + QStringLiteral(" Out, ") +
                     QString::number(Incoming_Count) + QStringLiteral(" In, ") + QString::number(Uploads_Running) +
                     QStringLiteral(" Uploads, ") + QString::number(Downloads_Running) + QStringLiteral(" Downloads");

    // 6. Descriptor counters.
    auto& L = C.lbl_net_Inf;
    L[0] = QString::number(Msg_Count);
    L[1] = QString::number(Local_Searches);
    L[2] = QString::number(Routing_Errors);
    L[3] = QString::number(Dropped_Count);
    L[4] = Pair(Init_In, Init_Out);
    L[5] = Pair(Resp_In, Resp_Out);
    L[6] = Pair(Push_In, Push_Out);
    L[7] = Pair(Query_In, Query_Out);
    L[8] = Pair(Hits_In, Hits_Out);

    // 7. One sample.
    const double o = Bytes_Out;
    const double n = Bytes_In;
    const double now = double(Tick());
    // 8. Totals, averages since start-up and rates since the last sample.
    L[9] = Dec(n);
    Set_Rate(L[10], n, now - Start_Tick);
    L[11] = Dec(o);
    Set_Rate(L[12], o, now - Start_Tick);
    Set_Rate(L[13], n - Last_Sample[1], now - Last_Sample[2]);
    Set_Rate(L[14], o - Last_Sample[0], now - Last_Sample[2]);
    // 9.
    Last_Sample = {o, n, now};
    // 10.
    C.lbl_Spam_Block = QString::number(Blocked_Count);
    Changed();
}

} // namespace qv
