#include "engine/servent.h"

#include "core/startup_trace.h"
#include "core/text_numbers.h"

#include <QCoreApplication>
#include <QDir>

namespace qv {

QString Version_Text()
{
    return QString::number(Version_Major) + u'.' + QString::number(Version_Minor);
}

QString Main_Title()
{
    return QStringLiteral("Quorvane ") + Version_Text();
}

Servent::Servent(QString program_folder, QObject* parent)
    : QObject(parent), Socks(*this, this), files_(std::move(program_folder))
{
    searches().Last_Searches = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    tmr_Update.setInterval(2500);
    tmr_Push.setInterval(65535);
    searches().Search_Timer.setInterval(5000);
    uploads().tmr_Upload.setInterval(5);
    uploads().tmr_Upload.setTimerType(Qt::PreciseTimer);
    connect(&tmr_Update, &QTimer::timeout, this, [this] { tmr_Update_Timer(); });
    connect(&tmr_Push, &QTimer::timeout, this, [this] { originating().tmr_Push_Timer(); });
    connect(&searches().Search_Timer, &QTimer::timeout, this, [this] { searches().Search_Timer_Timer(); });
    connect(&uploads().tmr_Upload, &QTimer::timeout, this, [this] { uploads().tmr_Upload_Timer(); });
    // Hashing slows down while the relay is busy, and catches up when it is not.
    Hashes.Give_Way_To(&Stats.Messages());
    // Once the files are hashed, the ultrapeers learn their urns.
    connect(&Hashes, &Library_Hashes::Finished, this, [this] { originating().Send_Changed_Routing_Tables(); });
    connect(&Hashes, &Library_Hashes::Progress_Changed, this, [this](const QString& text) {
        C.lbl_Hashing = text;
        Changed();
    });
}

Servent::~Servent()
{
    tmr_Update.stop();
    tmr_Push.stop();
    searches().Search_Timer.stop();
    uploads().tmr_Upload.stop();
    Hashes.Cancel();
}

void Servent::Do_Events()
{
    // Relayed descriptors gathered over a long pass do not wait for its end.
    // Posted events and due timers run at every drain; the sockets are asked
    // about at most every Socket_Poll_Us, and what they hold meanwhile waits
    // for the next drain that asks, or for the loop.
    // In between, only posted events run: a pass of the display's own
    // dispatcher polls every descriptor it watches even when told to leave
    // the socket notifiers out.
    if (Socks.Drain_Asks_Sockets())
        QCoreApplication::processEvents();
    else
        QCoreApplication::sendPostedEvents();
}

void Servent::Sock_Data(int i, qint64 count)
{
    connections().Rec(i).Get_Socket_Contents(count);
}

const QString& Servent::Own_Address() const
{
    return C.chk_ForceIP ? C.txt_ForcedIP : Socks.Local_Address();
}

int Servent::Own_Port() const
{
    return Socks.Local_Port();
}

void Servent::Init_Stuff()
{
    options().Load_Settings();
    Startup_Mark("settings loaded");
    connections().Max_Sock = -1;
    options().Apply_Settings();
    options().Set_Table_Columns();
    Startup_Mark("settings applied");
    options().Load_State_File();
    Startup_Mark("state file loaded");
    searches().Last_Searches = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    connections().Init_Listen_Port();
    Startup_Mark("listening");
}

void Servent::Scan_Files()
{
    C.Title = QStringLiteral("Scanning your files");
    window_->Set_Title(C.Title);
    window_->Set_Busy(true);
    Shared_Files::Scan_Options options;
    options.folders = C.txt_SearchPath;
    options.extensions = C.txt_Ext;
    options.scan_all = settings.scan_all != 0;
    options.include_hidden = settings.share_hidden != 0;
    options.private_folders = {files().Program_Folder(), C.Save_Path};
    options.error = [this](const QString& message) { prompts_->Message_Box(message); };
    options.progress = [this](const QString& label) {
        C.lbl_Files_Scanned = label;
        window_->Show_Progress(label);
    };
    Library.Scan_Files(options);
    Hashes.Set_Cache_File(files().Hash_Cache_Path());
    Hashes.Hash_Library(Library);
    originating().Send_Changed_Routing_Tables();
    window_->Set_Busy(false);
    C.Title = Main_Title();
    window_->Set_Title(C.Title);
    Changed();
}

void Servent::Form_Load()
{
    // A handler that touches the window after its unload must not start the servent again.
    if (Shutting_Down)
        return;
    // Settings, tables, state file, listening port.
    Init_Stuff();
    tmr_Update.start();
    tmr_Push.start();
    // The saved view.
    C.Current_View = settings.SelectedWnd;
    window_->Show_View(settings.SelectedWnd);
    Startup_Mark("saved view shown");
    // The about block.
    C.lbl_Credits =
        QStringLiteral("Special Thanks to: \r\n"
                       "everyone who kept a gnutellaNet servent running, shared a file, or sent a bug report.");
    // 6 to 9. Skin, window place, tray icon, the window shown or minimized.
    C.skin_file_folder = settings.skin_folder;
    window_->Load_Skin_At_Start();
    Startup_Mark("saved skin loaded");
    window_->Place_Window(settings.Main_Pos);
    window_->Add_Tray_Icon();
    Startup_Mark("window placed, tray icon added");
    window_->Show_Window(settings.Main_Pos == QLatin1String("min"));
    Startup_Mark("window shown");
    window_->Let_Window_Events_Run();
    Startup_Mark("first paint, events run");
    // First connections. They are dialled before the share is scanned, which
    // the first frame does not need: a dial only starts a connect, and no
    // answer to it is read before the scan hands the event loop back.
    if (catcher().lv_Host_Catcher.Count() > 0)
        connections().Flood_From_Catcher();
    else if (!C.txt_New_Connection.isEmpty())
        connections().Add_Connections_Text(C.txt_New_Connection);
    Startup_Mark("first connections dialled");
    Start_Tick = double(Tick());
    // The shared folders, while the window waits.
    Scan_Files();
    Startup_Mark("share scanned");
    window_->Let_Window_Events_Run();
    Startup_Mark("events run");
    // Unfinished downloads of the last run.
    if (!downloads().Pending_Downloads.isEmpty())
        downloads().Queue_Pending_Downloads();
    Changed();
}

void Servent::Form_Unload()
{
    if (Shutting_Down)
        return;
    Shutting_Down = true;
    window_->Remove_Tray_Icon();
    options().Save_Settings();
    options().Save_State_File();
    window_->Hide_Window();
    tmr_Update.stop();
    tmr_Push.stop();
    uploads().tmr_Upload.stop();
    searches().Search_Timer.stop();
    uploads().Active_Uploads.clear();
    Library.Clear_Shared_Files();
    searches().Banned_Searches.clear();
    catcher().Host_List.Clear();
    window_->Unload_Dialogs();
    Socks.Listener_Close();
    for (int i = 0; i <= connections().Max_Sock; ++i) {
        Sockets& r = connections().Rec(i);
        r.Sock_State = false;
        if (Socks.Is_Connected(i))
            Socks.Close_Now(i);
        r.Close_Trans_File();
    }
}

} // namespace qv
