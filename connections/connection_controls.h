#pragma once
// What the user does on the connection view: the boxes for the host to dial,
// how many connections to keep up and how many to take in, removing the
// selected connections or all of them, and the status window of every slot
// (connections/connection_controls.cpp).
#include <QString>

namespace qv {

class Servent;

class Connection_Controls {
public:
    explicit Connection_Controls(Servent& s) : S(s) {}
    Connection_Controls(const Connection_Controls&) = delete;
    Connection_Controls& operator=(const Connection_Controls&) = delete;

    void Remove_Selected_Connections();
    void Drop_All_Connections();  // and keep none up
    void Connect_To_Typed_Host(); // the address in txt_New_Connection
    void Show_Status_Window();    // the status report of all slots
    void Set_txt_New_Connection(const QString& text);
    void Set_txt_KeepConUp(const QString& text);
    void Set_txt_Incoming_Max(const QString& text);

private:
    Servent& S;
};

} // namespace qv
