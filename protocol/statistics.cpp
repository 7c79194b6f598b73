#include "protocol/statistics.h"

#include "protocol/descriptor.h"

namespace qv {

int Statistics::Kind_Of(uint8_t function)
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

void Statistics::Count_In(uint8_t function, qint64 n)
{
    if (const int k = Kind_Of(function); k >= 0)
        in_[size_t(k)] += n;
}

void Statistics::Count_Out(uint8_t function, qint64 n)
{
    if (const int k = Kind_Of(function); k >= 0)
        out_[size_t(k)] += n;
}

void Statistics::Add_Online_Host(qint64 files, qint64 size)
{
    ++online_hosts_;
    online_files_ += files;
    online_size_ += size;
}

} // namespace qv
