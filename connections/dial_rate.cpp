#include "connections/dial_rate.h"

#include <algorithm>
#include <limits>

namespace qv {

namespace {

// Hosts whose dials all lie outside the window are forgotten once this many are held.
constexpr qsizetype Sweep_Above = 256;

constexpr qint64 Never = std::numeric_limits<qint64>::min() / 2;

} // namespace

bool Dial_Rate::Allowed(const QString& host, qint64 now) const
{
    const auto it = last_.constFind(host);
    return it == last_.cend() || now - it->front() >= Window_Ms;
}

void Dial_Rate::Note(const QString& host, qint64 now)
{
    if (last_.size() >= Sweep_Above)
        last_.removeIf([now](const auto& entry) { return now - entry.value().back() >= Window_Ms; });
    auto it = last_.find(host);
    if (it == last_.end()) {
        std::array<qint64, Dials_Per_Window> fresh;
        fresh.fill(Never);
        it = last_.insert(host, fresh);
    }
    std::shift_left(it->begin(), it->end(), 1);
    it->back() = now;
}

} // namespace qv
