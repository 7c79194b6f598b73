// The rules behind the options dialog's controls and the main window's
// monitor and sorting boxes: what each edit or click does to the settings and
// the tables. The window only forwards the user's edits here.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "settings/setting_keys.h"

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

// A shared folder as the download-folder rule compares it: without trailing
// separators, so that "/data/" and "/data" are the same folder.
QString Folder_Text(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        folder.chop(1);
    return folder;
}

} // namespace

bool Is_Shared_Download_Folder(const QString& download, const QString& shared_folders)
{
    if (download.isEmpty())
        return false;
    for (const QString& folder : shared_folders.split(u';')) {
        const QString f = Folder_Text(folder);
        if (!f.isEmpty() && download.contains(f, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool Servent::Ban_Search(const QString& text)
{
    const QString key = Ban_Key(text);
    if (Banned_Searches.contains(key))
        return false;
    Banned_Searches.insert(key, text);
    C.lst_Banned_Msg.push_back(text);
    Changed();
    return true;
}

// ---- Downloads and shared files ----

void Servent::cmd_Save_Path_Chosen(const QString& folder)
{
    if (folder.isEmpty()) // the folder choice was cancelled
        return;
    if (!C.txt_SearchPath.isEmpty() && Is_Shared_Download_Folder(folder, C.txt_SearchPath)) {
        prompts().Message_Box(QStringLiteral("Your download directory cannot be one of your upload directories, "
                                             "sorry.  This prevents the sharing of partially completed files."),
                              QStringLiteral("Download Path is also Upload Path"));
        return;
    }
    C.Save_Path = folder;
    Changed();
}

void Servent::cmd_Add_Share_Folder_Chosen(const QString& folder)
{
    if (folder.isEmpty())
        return;
    C.txt_SearchPath = C.txt_SearchPath.isEmpty() ? folder : C.txt_SearchPath + u';' + folder;
    Changed();
}

void Servent::cmd_Rescan_Click()
{
    Scan_Files(); // the title and the busy cursor come with the scan
}

void Servent::Set_chk_Path(bool on)
{
    C.chk_Path = on;
    settings.scan_path = on ? 1 : 0;
}

void Servent::Set_chk_Scan_All(bool on)
{
    C.chk_Scan_All = on;
    C.txt_Ext_Enabled = !on;
    settings.scan_all = on ? 1 : 0;
    Changed();
}

void Servent::Set_txt_Search_Num_To_Return(const QString& text)
{
    C.txt_Search_Num_To_Return = text;
    // The rounded value is what is kept, so it is the one tested: 0.4 would return nothing.
    int32_t n;
    if (!Box_Number(text, n))
        return;
    if (const auto taken = Accepted_Value(Key(u"num_results"), n))
        settings.num_results = int16_t(*taken);
}

// ---- Connection ----

void Servent::Set_chk_ForceIP(bool on)
{
    C.chk_ForceIP = on;
    if (!on) {
        C.txt_ForcedIP_Enabled = true;
        Changed();
        return;
    }
    if (Is_Valid_IP(C.txt_ForcedIP, false) && Is_Dotted_Address(C.txt_ForcedIP)) {
        // The forced address cannot change while forcing is on.
        C.txt_ForcedIP_Enabled = false;
        Changed();
        return;
    }
    C.txt_ForcedIP_Enabled = true;
    C.chk_ForceIP = false;
    Changed();
    prompts().Message_Box(QStringLiteral("The IP entered is not valid, please correct it and try enabling again."),
                          QStringLiteral("Invalid IP Entered"));
}

void Servent::cmd_Update_Click()
{
    Init_Listen_Port();
}

void Servent::Set_cmb_ConSpeed(int index)
{
    if (index < 0 || index >= int(Speed_List.size()))
        return;
    C.cmb_ConSpeed = index;
    if (index == int(Speed_List.size()) - 1) { // "Other": the user types the speed
        C.txt_ConSpeed = Dec(settings.conspeed);
        C.txt_ConSpeed_Visible = true;
    } else {
        settings.conspeed = Speed_List[size_t(index)].value;
        C.txt_ConSpeed_Visible = false;
        C.txt_ConSpeed = Dec(settings.conspeed);
    }
    Changed();
}

void Servent::Set_txt_ConSpeed(const QString& text)
{
    C.txt_ConSpeed = text;
    int32_t n;
    if (Box_Number(text, n))
        settings.conspeed = n;
}

// ---- Spam ----

void Servent::Remove_Banned_Search(int row)
{
    if (row < 0 || row >= C.lst_Banned_Msg.size())
        return;
    Banned_Searches.remove(Ban_Key(C.lst_Banned_Msg[row]));
    C.lst_Banned_Msg.removeAt(row);
    Changed();
}

void Servent::Add_Banned_Search()
{
    const auto answer = prompts().Input_Box(
        QStringLiteral("Enter the message to ban.\r\nThis will also stop you from forwarding searches for this "
                       "message."),
        QStringLiteral("Enter Banned Message"), QString());
    if (answer && !answer->isEmpty())
        Ban_Search(*answer);
}

void Servent::Clear_Banned_Searches()
{
    C.lst_Banned_Msg.clear();
    Banned_Searches.clear();
    Changed();
}

void Servent::Set_chk_Ignore(Ignored_Kind which, bool on)
{
    const int16_t v = on ? 1 : 0;
    switch (which) {
    case Ignored_Kind::Vbs:
        C.chk_Ignore_VBS = on;
        settings.ignore_vbs = v;
        break;
    case Ignored_Kind::Htm:
        C.chk_Ignore_HTM = on;
        settings.ignore_htm = v;
        break;
    case Ignored_Kind::Fp:
        C.chk_Ignore_FP = on;
        settings.ignore_fp = v;
        break;
    }
}

// ---- Private network ----

void Servent::cmd_Restore_Connects_Click()
{
    settings.connect_string = QLatin1String(Key(u"connect_string").default_value);
    settings.connect_OK_string = QLatin1String(Key(u"connect_OK_string").default_value);
    C.txt_Conn_Str = C.lbl_Conn_Str = settings.connect_string;
    C.txt_Conn_OK_Str = C.lbl_Conn_OK_Str = settings.connect_OK_string;
    Changed();
}

void Servent::cmd_Apply_New_Connects_Click()
{
    if (C.txt_Conn_Str.isEmpty() || C.txt_Conn_OK_Str.isEmpty())
        return;
    settings.connect_string = Fit_Fixed(C.txt_Conn_Str, Connect_String_Length);
    settings.connect_OK_string = Fit_Fixed(C.txt_Conn_OK_Str, Connect_OK_String_Length);
    C.lbl_Conn_Str = settings.connect_string;
    C.lbl_Conn_OK_Str = settings.connect_OK_string;
    Changed();
}

// ---- Miscellaneous ----

void Servent::Set_txt_MaxTTL(const QString& text)
{
    C.txt_MaxTTL = text;
    int32_t n;
    if (Box_Number(text, n))
        settings.maxttl2 = n;
}

void Servent::Set_txt_MYTTL(const QString& text)
{
    C.txt_MYTTL = text;
    int32_t n;
    if (Box_Number(text, n))
        settings.myttl2 = n;
}

void Servent::Set_txt_Host_Num(const QString& text)
{
    C.txt_Host_Num = text;
    int32_t n;
    if (Box_Number(text, n))
        settings.host_count = n;
}

// ---- Main window: monitor and sorting ----

void Servent::Set_chk_Hits(bool on)
{
    // Either direction empties the monitor: its rows are of the other kind.
    C.chk_Hits = on;
    lv_Monitor.Clear();
    Changed();
}

void Servent::Set_txt_Mon_Show(const QString& text)
{
    C.txt_Mon_Show = text;
    if (!Is_Numeric(text))
        return;
    const double limit = Val(text);
    while (lv_Monitor.Count() > 0 && lv_Monitor.Count() > limit)
        lv_Monitor.Remove_At(lv_Monitor.Count());
    Changed();
}

void Servent::lv_Monitor_DblClick()
{
    const int row = lv_Monitor.Focused();
    if (lv_Monitor.Count() == 0 || row == 0)
        return;
    const QString text = lv_Monitor.Text(row);
    if (!text.isEmpty())
        Ban_Search(text);
}

void Servent::Set_chk_Sort(bool on)
{
    C.chk_Sort = on;
    lv_Host_Catcher.Set_Sorted(on);
}

void Servent::Set_chk_Sort_Search(int s, bool on)
{
    if (s < 0 || s >= int(lv_Search.size()))
        return;
    C.chk_Sort_Search[size_t(s)] = on;
    lv_Search[size_t(s)].Set_Sorted(on);
}

} // namespace qv
