#pragma once
// How often each host was dialled lately. A host the servent dials of its own
// accord (keeping connections up, the 0.4 dial after a refused 0.6 hello) is
// dialled at most twice a minute, so a host that refuses us or comes back in
// every pong is not dialled over and over; a dial the user asks for always
// goes out, and counts too.
#include <QHash>
#include <QString>
#include <array>

namespace qv {

class Dial_Rate {
public:
    static constexpr int Dials_Per_Window = 2;
    static constexpr qint64 Window_Ms = 60000;

    bool Allowed(const QString& host, qint64 now) const;
    void Note(const QString& host, qint64 now);
    int Tracked() const { return int(last_.size()); }

private:
    // The latest dials of each host, the oldest first.
    QHash<QString, std::array<qint64, Dials_Per_Window>> last_;
};

} // namespace qv
