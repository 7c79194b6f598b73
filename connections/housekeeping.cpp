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
    connections().Close_Unfinished_Connections();
    connections().ended_rows().Remove_Ended_Rows();
    connections().Flood_From_Catcher();
    catcher().Bootstrap_If_Needed();

    // The connection rows: counters for a connection past its handshake,
    // the buffered bytes for every one.
    for (int p = 1; p <= connections().lv_Connections.Count(); ++p) {
        const QString slot = connections().lv_Connections.Sub(p, 3);
        if (!Is_Numeric(slot))
            continue;
        const int i = int(Val(slot));
        if (i < 0 || i > connections().Max_Sock)
            continue;
        const Sockets& r = connections().Rec(i);
        const QString status = connections().lv_Connections.Sub(p, 2);
        if (status.startsWith(QLatin1String("OK")) || status == QLatin1String("Connected"))
            connections().lv_Connections.Set_Sub(p, 2,
                                                 QStringLiteral("OK       ") + QString::number(r.Packets_Sent) + u'/' +
                                                     QString::number(r.Packets_Received) + u'/' +
                                                     QString::number(r.Packets_Dropped));
        connections().lv_Connections.Set_Sub(p, 4, QString::number(r.Num_Buffed()));
    }

    // The status line.
    const QString size = Stats.Online_Size() < 1000000
                             ? Group_Digits(double(Stats.Online_Size()), 4) + QStringLiteral(" Mb")
                             : Fixed_Decimals(double(Stats.Online_Size()) / 1000000, 3) + QStringLiteral(" Tb");
    C.lbl_Stats[0] = QStringLiteral(" ONLINE: ") + QString::number(Stats.Online_Hosts()) + QStringLiteral(" Hosts, ") +
                     Group_Digits(double(Stats.Online_Files()), 1) + QStringLiteral(" Files, ") + size;
    C.lbl_Stats[1] = QStringLiteral(" CONNECTIONS: ") + QString::number(connections().Outgoing_Count) +
                     QStringLiteral(" Out, ") + QString::number(connections().Incoming_Count) +
                     QStringLiteral(" In, ") + QString::number(uploads().Uploads_Running) +
                     QStringLiteral(" Uploads, ") + QString::number(downloads().Downloads_Running) +
                     QStringLiteral(" Downloads");

    // Descriptor counters.
    auto& L = C.lbl_net_Inf;
    L[0] = QString::number(Stats.Msg_Count());
    L[1] = QString::number(Stats.Local_Searches());
    L[2] = QString::number(Stats.Routing_Errors());
    L[3] = QString::number(Stats.Dropped_Count());
    L[4] = Pair(Stats.Init_In(), Stats.Init_Out());
    L[5] = Pair(Stats.Resp_In(), Stats.Resp_Out());
    L[6] = Pair(Stats.Push_In(), Stats.Push_Out());
    L[7] = Pair(Stats.Query_In(), Stats.Query_Out());
    L[8] = Pair(Stats.Hits_In(), Stats.Hits_Out());

    // One sample.
    const double o = Stats.Bytes_Out();
    const double n = Stats.Bytes_In();
    const double now = double(Tick());
    // Totals, averages since start-up and rates since the last sample.
    L[9] = Dec(n);
    Set_Rate(L[10], n, now - Start_Tick);
    L[11] = Dec(o);
    Set_Rate(L[12], o, now - Start_Tick);
    Set_Rate(L[13], n - Last_Sample[1], now - Last_Sample[2]);
    Set_Rate(L[14], o - Last_Sample[0], now - Last_Sample[2]);
    Last_Sample = {o, n, now};
    C.lbl_Spam_Block = QString::number(Stats.Blocked_Count());
    Changed();
}

} // namespace qv
