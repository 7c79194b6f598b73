// The collection of every distinct host heard of during the run, and the
// address test.
#include "connections/hosts.h"

#include "core/text_numbers.h"

#include <QStringList>
#include <cmath>

namespace qv {

Host* Hosts::Item(const QString& key)
{
    const auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &order_[*it];
}

Host* Hosts::Item(int position)
{
    if (position < 1 || position > order_.size())
        return nullptr;
    return &order_[position - 1];
}

bool Hosts::Add(const Host& h)
{
    if (index_.contains(h.Host_Address))
        return false;
    index_.insert(h.Host_Address, int(order_.size()));
    order_.push_back(h);
    return true;
}

void Hosts::Clear()
{
    index_.clear();
    order_.clear();
}

namespace {

// A part that reads as a 16-bit whole number: a decimal number (blanks around
// it allowed) whose nearest whole number lies from -32768 to 32767.
bool Reads_As_Int16(const QString& part, int& value)
{
    if (!Is_Numeric(part))
        return false;
    const double v = Round_Half_Even(part.trimmed().toDouble());
    if (v < -32768 || v > 32767)
        return false;
    value = int(v);
    return true;
}

// The whole-number value of a part: its leading number, fractions dropped.
double Whole_Value(const QString& part)
{
    return std::trunc(Val(part));
}

} // namespace

bool Is_Valid_IP(const QString& address, bool refuse)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return false;
    // Private, loopback, reserved and multicast ranges.
    if (refuse) {
        const double n = Whole_Value(parts[0]);
        if (n == 0 || n == 10 || n == 64 || n == 127)
            return false;
        if (n == 172) {
            const double second = Whole_Value(parts[1]);
            if (second >= 16 && second <= 31)
                return false;
        }
        if (n == 192 && parts[1] == QLatin1String("168"))
            return false;
        if (n >= 225 && n <= 255)
            return false;
    }
    // A part that is no number ends the test: "1.2.3.4:6346" passes on its
    // first three parts.
    for (const QString& part : parts) {
        int v = 0;
        if (!Reads_As_Int16(part, v))
            return true;
        if (v < 0 || v > 255)
            return false;
    }
    return true;
}

} // namespace qv
