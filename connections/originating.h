#pragma once
// The descriptors this servent originates besides its searches: our pings,
// the push requests of downloads that cannot be reached directly, and the
// query routing table of the shared files that our 0.6 links get
// (connections/originating.cpp).
#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {

class Servent;

class Originating {
public:
    explicit Originating(Servent& s) : S(s) {}
    Originating(const Originating&) = delete;
    Originating& operator=(const Originating&) = delete;

    void Do_Init();             // a ping on every peer connection
    void Do_Init_One(int slot); // a ping on one
    void Send_Push_Request(const QString& D_File_Name);
    void tmr_Push_Timer();
    // The query routing table of the shared files, as RESET and PATCH messages,
    // sent on a new 0.6 link and again to all of them when a rescan changed it.
    QList<QByteArray> Routing_Table_Messages() const;
    void Send_Routing_Table(int i);
    void Send_Changed_Routing_Tables();

private:
    Servent& S;
    QList<QByteArray> Sent_Routing_Table;
};

} // namespace qv
