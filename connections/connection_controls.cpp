// What the user does on the connection view.
#include "connections/connection_controls.h"

#include "core/text_numbers.h"
#include "engine/servent.h"

namespace qv {

void Connection_Controls::Remove_Selected_Connections()
{
    Connections& links = S.connections();
    for (const QString& key : links.lv_Connections.Get_Listview_Selected_Keys())
        links.Remove_Connection(key);
    S.Changed();
}

void Connection_Controls::Drop_All_Connections()
{
    Connections& links = S.connections();
    ListTable& rows = links.lv_Connections;
    // Nothing is kept up afterwards, or the catcher would dial again at once.
    Set_txt_KeepConUp(QStringLiteral("0"));
    Set_txt_Incoming_Max(QStringLiteral("0"));
    S.settings.keepupnet = 0;
    S.settings.incomingnet = 0;
    for (int guard = rows.Count(); guard >= 0 && rows.Count() > 0; --guard) {
        const QString key = rows.Key(1);
        links.Remove_Connection(key);
        if (rows.Count() > 0 && rows.Key(1) == key)
            rows.Remove_At(1);
    }
    S.Changed();
}

void Connection_Controls::Connect_To_Typed_Host()
{
    if (!S.C.txt_New_Connection.isEmpty())
        S.connections().Add_Connections_Text(S.C.txt_New_Connection);
    S.Changed();
}

void Connection_Controls::Show_Status_Window()
{
    S.window().Show_Status_Window(S.connections().Status_Report());
}

void Connection_Controls::Set_txt_New_Connection(const QString& text)
{
    S.C.txt_New_Connection = text;
}

void Connection_Controls::Set_txt_KeepConUp(const QString& text)
{
    S.C.txt_KeepConUp = text;
    int32_t v = 0;
    if (!Box_Number(text, v))
        return;
    S.settings.keepupnet = v;
    S.connections().Flood_From_Catcher();
}

void Connection_Controls::Set_txt_Incoming_Max(const QString& text)
{
    S.C.txt_Incoming_Max = text;
    int32_t v = 0;
    if (Box_Number(text, v))
        S.settings.incomingnet = v;
}

} // namespace qv
