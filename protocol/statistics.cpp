#include "protocol/statistics.h"

namespace qv {

void Statistics::Add_Online_Host(qint64 files, qint64 size)
{
    ++online_hosts_;
    online_files_ += files;
    online_size_ += size;
}

} // namespace qv
