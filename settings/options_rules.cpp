// The rules behind the options dialog's controls and the main window's
// monitor and sorting boxes: what each edit or click does to the settings and
// the tables. The window only forwards the user's edits here.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "settings/setting_keys.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

namespace {

// The rules' ranges and defaults are the settings table's; the names below are its keys.
const Setting_Key& Key(const char16_t* name)
{
    return *Find_Setting_Key(QStringView(name));
}

// A forced address is advertised in every pong and query hit, so it must be
// four whole numbers from 0 to 255: a part that is no number would go out as
// some other address.
bool Is_Dotted_Address(const QString& text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (QChar c : p)
            if (c < u'0' || c > u'9')
                return false;
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

// A folder as the system resolves it (".", ".." and links), so that two
// spellings of one folder compare equal. A folder not made yet is resolved
// as far as it exists, the rest appended.
QString Resolved_Folder(const QString& folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString at = clean;
    QString rest;
    while (at != QStringLiteral("/")) {
        const QString real = QFileInfo(at).canonicalFilePath();
        if (!real.isEmpty())
            return rest.isEmpty() ? real : QDir::cleanPath(real + u'/' + rest);
        const qsizetype cut = at.lastIndexOf(u'/');
        if (cut < 0)
            break;
        rest = rest.isEmpty() ? at.mid(cut + 1) : at.mid(cut + 1) + u'/' + rest;
        at = cut == 0 ? QStringLiteral("/") : at.left(cut);
    }
    return at == QStringLiteral("/") ? QDir::cleanPath(u'/' + rest) : clean;
}

// Whether path is folder or lies below it, whole names compared.
bool Is_Within(const QString& path, const QString& folder)
{
    if (folder == QStringLiteral("/"))
        return true;
    return path.startsWith(folder) && (path.size() == folder.size() || path[folder.size()] == u'/');
}

} // namespace

bool Is_In_Shared_Folder(const QString& folder, const QString& shared_folders)
{
    if (folder.isEmpty())
        return false;
    const QString inside = Resolved_Folder(folder);
    for (const QString& shared : shared_folders.split(u';', Qt::SkipEmptyParts))
        if (Is_Within(inside, Resolved_Folder(shared)))
            return true;
    return false;
}

bool Is_Shared_Download_Folder(const QString& download, const QString& shared_folders)
{
    return Is_In_Shared_Folder(download, shared_folders);
}

// ---- Downloads and shared files ----

void Options::cmd_Save_Path_Chosen(const QString& folder)
{
    if (folder.isEmpty()) // the folder choice was cancelled
        return;
    if (!S.C.txt_SearchPath.isEmpty() && Is_Shared_Download_Folder(folder, S.C.txt_SearchPath)) {
        S.prompts().Message_Box(QStringLiteral("Your download directory cannot be one of your upload directories, "
                                               "sorry.  This prevents the sharing of partially completed files."),
                                QStringLiteral("Download Path is also Upload Path"));
        return;
    }
    S.C.Save_Path = folder;
    S.Changed();
}

void Options::cmd_Add_Share_Folder_Chosen(const QString& folder)
{
    if (folder.isEmpty())
        return;
    // A folder that holds the download folder would share partly downloaded
    // files; one that holds the settings folder, the program's own files.
    if (Is_Shared_Download_Folder(S.C.Save_Path, folder)) {
        S.prompts().Message_Box(QStringLiteral("Your download directory cannot be one of your upload directories, "
                                               "sorry.  This prevents the sharing of partially completed files."),
                                QStringLiteral("Download Path is also Upload Path"));
        return;
    }
    if (Is_In_Shared_Folder(S.files().Program_Folder(), folder)) {
        S.prompts().Message_Box(QStringLiteral("This folder holds Quorvane's settings folder (") +
                                    S.files().Program_Folder() +
                                    QStringLiteral("), which is never shared. Choose a folder that does not hold it."),
                                QStringLiteral("Settings Folder in Upload Path"));
        return;
    }
    S.C.txt_SearchPath = S.C.txt_SearchPath.isEmpty() ? folder : S.C.txt_SearchPath + u';' + folder;
    S.Changed();
}

void Options::cmd_Rescan_Click()
{
    S.Scan_Files(); // the title and the busy cursor come with the scan
}

void Options::Set_chk_Connect06(bool on)
{
    S.settings.connect06 = on ? 1 : 0;
}

void Options::Set_Close_To_Tray(bool on)
{
    S.settings.close_to_tray = on ? 1 : 0;
}

void Options::Set_Current_View(int index)
{
    S.C.Current_View = index;
}

void Options::Set_chk_Path(bool on)
{
    S.C.chk_Path = on;
    S.settings.scan_path = on ? 1 : 0;
}

void Options::Set_chk_Scan_All(bool on)
{
    S.C.chk_Scan_All = on;
    S.C.txt_Ext_Enabled = !on;
    S.settings.scan_all = on ? 1 : 0;
    S.Changed();
}

void Options::Set_chk_Share_Hidden(bool on)
{
    S.C.chk_Share_Hidden = on;
    S.settings.share_hidden = on ? 1 : 0;
    S.Changed();
}

void Options::Set_txt_Search_Num_To_Return(const QString& text)
{
    S.C.txt_Search_Num_To_Return = text;
    // The rounded value is what is kept, so it is the one tested: 0.4 would return nothing.
    int32_t n;
    if (!Box_Number(text, n))
        return;
    if (const auto taken = Accepted_Value(Key(u"num_results"), n))
        S.settings.num_results = int16_t(*taken);
}

// ---- Connection ----

void Options::Set_chk_ForceIP(bool on)
{
    S.C.chk_ForceIP = on;
    if (!on) {
        S.C.txt_ForcedIP_Enabled = true;
        S.Changed();
        return;
    }
    if (Is_Valid_IP(S.C.txt_ForcedIP, false) && Is_Dotted_Address(S.C.txt_ForcedIP)) {
        // The forced address cannot change while forcing is on.
        S.C.txt_ForcedIP_Enabled = false;
        S.Changed();
        return;
    }
    S.C.txt_ForcedIP_Enabled = true;
    S.C.chk_ForceIP = false;
    S.Changed();
    S.prompts().Message_Box(QStringLiteral("The IP entered is not valid, please correct it and try enabling again."),
                            QStringLiteral("Invalid IP Entered"));
}

void Options::cmd_Update_Click()
{
    S.connections().Init_Listen_Port();
}

void Options::Set_cmb_ConSpeed(int index)
{
    if (index < 0 || index >= int(Speed_List.size()))
        return;
    S.C.cmb_ConSpeed = index;
    if (index == int(Speed_List.size()) - 1) { // "Other": the user types the speed
        S.C.txt_ConSpeed = Dec(S.settings.conspeed);
        S.C.txt_ConSpeed_Visible = true;
    } else {
        S.settings.conspeed = Speed_List[size_t(index)].value;
        S.C.txt_ConSpeed_Visible = false;
        S.C.txt_ConSpeed = Dec(S.settings.conspeed);
    }
    S.Changed();
}

void Options::Set_txt_ConSpeed(const QString& text)
{
    S.C.txt_ConSpeed = text;
    int32_t n;
    if (Box_Number(text, n))
        S.settings.conspeed = n;
}

// ---- Private network ----

void Options::cmd_Restore_Connects_Click()
{
    S.settings.connect_string = QLatin1String(Key(u"connect_string").default_value);
    S.settings.connect_OK_string = QLatin1String(Key(u"connect_OK_string").default_value);
    S.C.txt_Conn_Str = S.C.lbl_Conn_Str = S.settings.connect_string;
    S.C.txt_Conn_OK_Str = S.C.lbl_Conn_OK_Str = S.settings.connect_OK_string;
    S.Changed();
}

void Options::cmd_Apply_New_Connects_Click()
{
    if (S.C.txt_Conn_Str.isEmpty() || S.C.txt_Conn_OK_Str.isEmpty())
        return;
    S.settings.connect_string = Fit_Fixed(S.C.txt_Conn_Str, Connect_String_Length);
    S.settings.connect_OK_string = Fit_Fixed(S.C.txt_Conn_OK_Str, Connect_OK_String_Length);
    S.C.lbl_Conn_Str = S.settings.connect_string;
    S.C.lbl_Conn_OK_Str = S.settings.connect_OK_string;
    S.Changed();
}

// ---- Miscellaneous ----

void Options::Set_txt_MaxTTL(const QString& text)
{
    S.C.txt_MaxTTL = text;
    int32_t n;
    if (Box_Number(text, n))
        S.settings.maxttl2 = n;
}

void Options::Set_txt_MYTTL(const QString& text)
{
    S.C.txt_MYTTL = text;
    int32_t n;
    if (Box_Number(text, n))
        S.settings.myttl2 = n;
}

void Options::Set_txt_Host_Num(const QString& text)
{
    S.C.txt_Host_Num = text;
    int32_t n;
    if (Box_Number(text, n))
        S.settings.host_count = n;
}

// ---- Boxes that take effect when their button is pressed ----

void Options::Set_txt_SearchPath(const QString& text)
{
    S.C.txt_SearchPath = text;
}

void Options::Set_txt_Ext(const QString& text)
{
    S.C.txt_Ext = text;
}

void Options::Set_chk_Enable_Server(bool on)
{
    S.C.chk_Enable_Server = on;
}

void Options::Set_txt_ForcedIP(const QString& text)
{
    S.C.txt_ForcedIP = text;
}

void Options::Set_txt_Port(const QString& text)
{
    S.C.txt_Port = text;
}

void Options::Set_txt_Conn_Str(const QString& text)
{
    S.C.txt_Conn_Str = text;
}

void Options::Set_txt_Conn_OK_Str(const QString& text)
{
    S.C.txt_Conn_OK_Str = text;
}

void Options::Set_Skin(const QString& path)
{
    S.settings.skin = path;
}

void Options::Set_Skins_Folder(const QString& folder)
{
    S.C.skin_file_folder = folder;
    S.settings.skin_folder = folder;
}

} // namespace qv
