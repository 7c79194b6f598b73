#pragma once
// The network statistics of one servent: descriptors of each kind in and out,
// descriptors dropped or not routable, searches answered and blocked, the
// bytes moved and the hosts heard of. Whoever sees such an event counts it
// here; the housekeeping tick shows the totals.
#include "core/work_gauge.h"
#include "protocol/descriptor.h"

#include <QtGlobal>
#include <array>
#include <cstdint>

namespace qv {

class Statistics {
public:
    // A descriptor of a kind (its Function byte) came in or went out; any
    // other kind is not counted. Inline: every descriptor is counted twice.
    void Count_In(uint8_t function, qint64 n = 1)
    {
        if (const int k = Kind_Of(function); k >= 0)
            in_[size_t(k)] += n;
    }
    void Count_Out(uint8_t function, qint64 n = 1)
    {
        if (const int k = Kind_Of(function); k >= 0)
            out_[size_t(k)] += n;
    }
    // Every descriptor sent or received, whatever became of it.
    void Count_Messages(qint64 n = 1) { msg_count_.Add(n); }
    void Count_Dropped(qint64 n = 1) { dropped_count_ += n; }
    void Count_Routing_Error(qint64 n = 1) { routing_errors_ += n; }
    void Count_Local_Search(qint64 n = 1) { local_searches_ += n; }
    void Count_Blocked(qint64 n = 1) { blocked_count_ += n; }
    // A message of a kind we take but do not act on (vendor, route table, unknown), skipped on a 0.6 link.
    void Count_Skipped(qint64 n = 1) { skipped_count_ += n; }
    void Add_Bytes_In(double n) { bytes_in_ += n; }
    void Add_Bytes_Out(double n) { bytes_out_ += n; }
    // A host heard of for the first time, with the files and kilobytes it shares.
    void Add_Online_Host(qint64 files, qint64 size);

    qint64 Msg_Count() const { return msg_count_.Count(); }
    // The same count, for a thread that gives way to the traffic.
    const Work_Gauge& Messages() const { return msg_count_; }
    qint64 Local_Searches() const { return local_searches_; }
    qint64 Routing_Errors() const { return routing_errors_; }
    qint64 Dropped_Count() const { return dropped_count_; }
    qint64 Blocked_Count() const { return blocked_count_; }
    qint64 Skipped_Count() const { return skipped_count_; }
    qint64 Init_In() const { return in_[Ping]; }
    qint64 Init_Out() const { return out_[Ping]; }
    qint64 Resp_In() const { return in_[Pong]; }
    qint64 Resp_Out() const { return out_[Pong]; }
    qint64 Push_In() const { return in_[Push]; }
    qint64 Push_Out() const { return out_[Push]; }
    qint64 Query_In() const { return in_[Query]; }
    qint64 Query_Out() const { return out_[Query]; }
    qint64 Hits_In() const { return in_[Hit]; }
    qint64 Hits_Out() const { return out_[Hit]; }
    double Bytes_In() const { return bytes_in_; }
    double Bytes_Out() const { return bytes_out_; }
    qint64 Online_Hosts() const { return online_hosts_; }
    qint64 Online_Files() const { return online_files_; }
    qint64 Online_Size() const { return online_size_; }

private:
    enum Kind { Ping, Pong, Push, Query, Hit, Kinds };
    // -1 for a kind not counted.
    static constexpr int Kind_Of(uint8_t function)
    {
        switch (function) {
        case Fn_Ping: return Ping;
        case Fn_Pong: return Pong;
        case Fn_Push: return Push;
        case Fn_Query: return Query;
        case Fn_Query_Hit: return Hit;
        default: return -1;
        }
    }

    Work_Gauge msg_count_;
    qint64 local_searches_ = 0, routing_errors_ = 0, dropped_count_ = 0, blocked_count_ = 0,
           skipped_count_ = 0;
    std::array<qint64, Kinds> in_{}, out_{};
    double bytes_in_ = 0, bytes_out_ = 0;
    qint64 online_hosts_ = 0, online_files_ = 0, online_size_ = 0;
};

} // namespace qv
