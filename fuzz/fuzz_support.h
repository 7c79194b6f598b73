#pragma once
// One servent for a fuzz target: a headless application on the servent's own
// dispatcher, a temp program folder, and a record that takes bytes as if they
// had arrived on its connection.
#include "core/epoll_dispatcher.h"
#include "engine/servent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qv::fuzz {

inline Servent& Fuzz_Servent()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        QCoreApplication::setEventDispatcher(new Epoll_Dispatcher);
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    static QTemporaryDir dir;
    static Servent* s = [] {
        auto* servent = new Servent(dir.path());
        servent->settings.clientid128 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        servent->options().Set_Table_Columns();
        QDir(dir.path()).mkpath(QStringLiteral("shared"));
        QDir(dir.path()).mkpath(QStringLiteral("downloads"));
        QFile f(dir.filePath(QStringLiteral("shared/song one.mp3")));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(20000, 'x'));
        f.close();
        servent->Library.Add_Shared_File(QStringLiteral("song one.mp3"), f.fileName(), 20000);
        servent->Library.Total_Files_Size = 20000;
        servent->C.Save_Path = dir.filePath(QStringLiteral("downloads"));
        servent->uploads().Set_txt_MaxUL(QStringLiteral("4"));
        servent->C.txt_Mon_Show = QStringLiteral("24");
        servent->C.chk_Monitor = true;
        return servent;
    }();
    return *s;
}

inline QString Fuzz_Folder()
{
    return Fuzz_Servent().files().Program_Folder();
}

// Returns the transfer and list state to where it started, so that memory
// stays bounded over millions of runs.
inline void Reset(Servent& s)
{
    for (int i = 0; i <= s.connections().Max_Sock; ++i)
        if (s.connections().Has_Rec(i))
            s.connections().Rec(i).Kill_Me();
    s.uploads().lv_Upload.Clear();
    s.downloads().lv_Download.Clear();
    s.downloads().lv_Download_Queue.Clear();
    s.connections().lv_Connections.Clear();
    s.catcher().lv_Host_Catcher.Clear();
    s.searches().lv_Monitor.Clear();
    for (auto& t : s.searches().lv_Search)
        t.Clear();
    s.uploads().Active_Uploads.clear();
    s.uploads().Uploads_Running = s.downloads().Downloads_Running = s.connections().Incoming_Count =
        s.connections().Outgoing_Count = 0;
    s.downloads().Pending_Downloads.clear();
    s.Recorded().boxes.clear();
    s.searches().Banned_Searches.clear();
    s.C.lst_Banned_Msg.clear();
    s.uploads().tmr_Upload.stop();
}

// A record in slot 0, taken, with the given type and handshake state.
inline Sockets& Fresh_Record(Servent& s, qint16 type, bool negotiated)
{
    Reset(s);
    if (s.connections().Max_Sock < 0)
        s.connections().Max_Sock = 0;
    Sockets& r = s.connections().Rec(0);
    r.In_Use = true;
    r.Connection_Type = type;
    r.Negotiated = negotiated;
    r.Sock_State = negotiated;
    if (negotiated)
        s.connections().Add_Peer_Slot(0);
    r.Sock_Index = 0;
    return r;
}

// Splits the input into arrivals: the first byte picks the piece size.
template <typename F>
void In_Pieces(const uint8_t* data, size_t size, F&& deliver)
{
    if (size == 0)
        return;
    const size_t piece = 1 + (data[0] % 64) * 17;
    ++data;
    --size;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        deliver(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(n)));
    }
}

} // namespace qv::fuzz
