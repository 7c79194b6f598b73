// The settings file: reading every key at start, applying the values to the
// window's controls, the tables' columns, and writing every key at exit.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "protocol/descriptor.h"
#include "settings/mod_ini.h"
#include "settings/setting_keys.h"
#include "settings/settings_reader.h"

#include <QDir>
#include <cmath>
#include <limits>
#include <variant>

namespace qv {

namespace {

const QString Section_Name = QStringLiteral("Quorvane");

// The version number a settings file is compared with: major and minor
// version joined ("0" and "70" give 70). Files written before it keep no
// column widths worth reading.
int Program_Version_Number()
{
    return QString(QString::number(Version_Major) + QString::number(Version_Minor)).toInt();
}

// A numeric value of the file: the whole text (blanks around it allowed) must
// be a number that, rounded to the nearest integer, the field can hold.
bool Whole_Number(const QString& text, double low, double high, double& out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    const double r = Round_Half_Even(v);
    if (r < low || r > high)
        return false;
    out = r;
    return true;
}

// Reads one key into its field; the field already holds its default. A key
// read in range keeps its default for a value outside that range.
void Load_Key(const Ini_File& ini, Settings& s, const Setting_Key& k)
{
    const QString name = QLatin1String(k.name);
    const auto number = [&](double low, double high, double& out) {
        if (k.load == Load_Step::In_Range && k.range) {
            low = k.range->low;
            high = k.range->high;
        }
        return Whole_Number(ini.Read(Section_Name, name, QString()), low, high, out);
    };
    double v;
    if (auto p = std::get_if<int32_t Settings::*>(&k.field)) {
        if (number(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
            s.*(*p) = int32_t(v);
    } else if (auto p = std::get_if<int16_t Settings::*>(&k.field)) {
        if (number(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), v))
            s.*(*p) = int16_t(v);
    } else if (auto p = std::get_if<QString Settings::*>(&k.field)) {
        s.*(*p) = ini.Read(Section_Name, name, s.*(*p));
    } else if (auto p = std::get_if<Fixed_Text>(&k.field)) {
        // A blank handshake string would make every handshake fail: it keeps its default.
        const QString v = ini.Read(Section_Name, name, QString());
        if (!v.trimmed().isEmpty())
            s.*(p->field) = Fit_Fixed(v, p->length);
    }
}

void Load_Keys(const Ini_File& ini, Settings& s, Load_Step step)
{
    for (const Setting_Key& k : Setting_Keys())
        if (k.load == step)
            Load_Key(ini, s, k);
}

// The servent identifier as its text form holds it: 32 upper-case hexadecimal digits.
bool Is_Identifier(const QString& id)
{
    if (id.size() != 32)
        return false;
    for (QChar c : id)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

// The seven tables: headers, right-aligned columns (from 1) and their width list.
struct Table_Layout {
    ListTable* table;
    QStringList headers;
    QList<int> right;
    QString widths;
    QString default_widths;
};

QList<Table_Layout> Table_Layouts(Servent& S)
{
    const Settings d;
    const Settings& s = S.settings;
    const QStringList search = {QStringLiteral("File"),  QStringLiteral("Type"), QStringLiteral("Size [bytes]"),
                                QStringLiteral("Speed"), QStringLiteral("Info"), QStringLiteral("Sources")};
    QList<Table_Layout> layouts;
    for (ListTable& t : S.searches().lv_Search)
        layouts.push_back({&t, search, {2, 3, 4, 6}, s.Search_LV, d.Search_LV});
    layouts.push_back({&S.connections().lv_Connections,
                       {QStringLiteral("Host"), QStringLiteral("Type"), QStringLiteral("Info  Sent/Recv/Drop"),
                        QStringLiteral("Socket"), QStringLiteral("Buffer")},
                       {},
                       s.Conn_LV,
                       d.Conn_LV});
    layouts.push_back({&S.searches().lv_Monitor,
                       {QStringLiteral("Search"), QStringLiteral("Searcher"), QStringLiteral("Hops/TTL/Socket")},
                       {},
                       s.Monitor_LV,
                       d.Monitor_LV});
    layouts.push_back(
        {&S.catcher().lv_Host_Catcher,
         {QStringLiteral("Host"), QStringLiteral("Files"), QStringLiteral("Size [MB]"), QStringLiteral("Hops"),
          QStringLiteral("TTL"), QStringLiteral("Socket"), QStringLiteral("Protocol")},
         {2, 3, 4, 5, 6},
         s.Host_Catch_LV,
         d.Host_Catch_LV + QStringLiteral(";56")});
    layouts.push_back({&S.downloads().lv_Download,
                       {QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("Status"),
                        QStringLiteral("Location"), QStringLiteral("Socket")},
                       {2},
                       s.Download_LV,
                       d.Download_LV});
    layouts.push_back({&S.downloads().lv_Download_Queue,
                       {QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("Location")},
                       {},
                       s.Download_Q_LV,
                       d.Download_Q_LV});
    layouts.push_back({&S.uploads().lv_Upload,
                       {QStringLiteral("File"), QStringLiteral("Host"), QStringLiteral("Status"),
                        QStringLiteral("Size"), QStringLiteral("Socket")},
                       {},
                       s.Upload_LV,
                       d.Upload_LV});
    return layouts;
}

// The widest column a width list may set; wider or negative widths, and
// pieces that are no number, keep the column's default width.
constexpr double Max_Column_Width = 10000;

double Width_Piece(const QStringList& pieces, int n, double fallback)
{
    if (n >= pieces.size())
        return fallback;
    bool ok = false;
    const double v = pieces[n].trimmed().toDouble(&ok);
    return ok && std::isfinite(v) && v >= 0 && v <= Max_Column_Width ? v : fallback;
}

} // namespace

Settings Read_Settings(const Ini_File& ini, const QString& program_folder)
{
    Settings settings;
    settings.skin_folder = program_folder;

    // 1. The version decides whether the stored column widths are read.
    Load_Keys(ini, settings, Load_Step::Version);
    if (settings.version >= Program_Version_Number())
        Load_Keys(ini, settings, Load_Step::Width_List);

    // 2. Every other key, with its default.
    Load_Keys(ini, settings, Load_Step::Plain);

    // 3. A new servent identifier on the first run. One that is not 32
    // hexadecimal digits would go out as zeros in every query hit: it is
    // replaced as well.
    settings.clientid128 = settings.clientid128.toUpper();
    if (!Is_Identifier(settings.clientid128))
        settings.clientid128 = New_Message_ID();

    // 4. The view shown at start.
    Load_Keys(ini, settings, Load_Step::In_Range);
    return settings;
}

Settings Read_Settings(const QByteArray& file_bytes, const QString& program_folder)
{
    Ini_File ini;
    ini.Load_Bytes(file_bytes);
    return Read_Settings(ini, program_folder);
}

void Options::Load_Settings()
{
    Ini_File ini;
    ini.Load(S.files().Ini_Path());
    S.settings = Read_Settings(ini, S.files().Program_Folder());
    S.downloads().Set_Max_Downloads(S.settings.maxdl);
}

void Options::Apply_Settings()
{
    Settings& s = S.settings;
    Controls& C = S.C;
    // Giving a box a value it does not hold runs its change handler, as a user's edit would.
    const auto text = [](QString& box, const QString& value, const auto& handler) {
        if (box == value)
            return;
        box = value;
        handler(value);
    };
    const auto check = [](bool& box, bool value, const auto& handler) {
        if (box == value)
            return;
        box = value;
        handler(value);
    };
    const auto none = [](auto) {};

    C.lbl_Version = QStringLiteral("Version: ") + Version_Text();

    // The connection, search and transfer boxes.
    text(S.C.txt_KeepConUp, Dec(s.keepupnet),
         [this](const QString& t) { S.connection_controls().Set_txt_KeepConUp(t); });
    text(S.C.txt_Incoming_Max, Dec(s.incomingnet),
         [this](const QString& t) { S.connection_controls().Set_txt_Incoming_Max(t); });
    text(S.C.txt_Min_Speed, Dec(s.srch_minspeed), none);
    text(S.C.txt_MaxTTL, Dec(s.maxttl2), [this](const QString& t) { Set_txt_MaxTTL(t); });
    text(S.C.txt_MYTTL, Dec(s.myttl2), [this](const QString& t) { Set_txt_MYTTL(t); });
    text(S.C.txt_MaxDL, Dec(s.maxdl), [this](const QString& t) { S.downloads().Set_txt_MaxDL(t); });
    text(S.C.txt_MaxUL, Dec(s.maxul), [this](const QString& t) { S.uploads().Set_txt_MaxUL(t); });
    text(S.C.txt_Port, Dec(s.port), none);
    text(S.C.txt_ConSpeed, Dec(s.conspeed), [this](const QString& t) { Set_txt_ConSpeed(t); });

    // The speed list: the entry of conspeed, else "Other" with the box shown.
    int entry = int(Speed_List.size()) - 1;
    for (int k = 0; k + 1 < int(Speed_List.size()); ++k)
        if (Speed_List[size_t(k)].value == s.conspeed)
            entry = k;
    Set_cmb_ConSpeed(entry);

    // The search monitor, the shared folder and the catcher's size.
    check(C.chk_Monitor, s.searchmon != 0, none);
    text(C.txt_Mon_Show, Dec(s.searchmon_num), [this](const QString& t) { S.searches().Set_txt_Mon_Show(t); });
    text(C.txt_SearchPath, s.databasepath, none);
    // A shared folder that holds the settings folder would offer the
    // settings (with the client identifier) and the state: it is dropped.
    {
        QStringList kept;
        QStringList dropped;
        for (const QString& folder : C.txt_SearchPath.split(u';', Qt::SkipEmptyParts))
            (Is_In_Shared_Folder(S.files().Program_Folder(), folder) ? dropped : kept) << folder;
        if (!dropped.isEmpty()) {
            S.prompts().Message_Box(QStringLiteral("These folders hold Quorvane's settings folder (") +
                                        S.files().Program_Folder() +
                                        QStringLiteral("), which is never shared, and are no longer shared: ") +
                                        dropped.join(QStringLiteral("; ")),
                                    QStringLiteral("Settings Folder in Upload Path"));
            C.txt_SearchPath = kept.join(u';');
        }
    }
    text(C.txt_Host_Num, Dec(s.host_count), [this](const QString& t) { Set_txt_Host_Num(t); });

    // Partly downloaded files must not be shared.
    if (Is_Shared_Download_Folder(s.downloadpath, C.txt_SearchPath)) {
        S.prompts().Message_Box(QStringLiteral("Your download directory cannot be one of your upload directories, "
                                               "sorry.  This prevents the sharing of partially completed files."),
                                QStringLiteral("Download Path is also Upload Path"));
        C.Save_Path.clear();
    } else {
        C.Save_Path = s.downloadpath;
    }

    // The forced address goes into its box whether or not forcing is on,
    // so that it is saved again at exit and not lost.
    text(C.txt_Ext, s.extlist, none);
    text(C.txt_ForcedIP, s.forced_IP, none);
    if (s.force_IP == 1 && !C.chk_ForceIP)
        Set_chk_ForceIP(true);

    // The clearing, ignoring and scanning boxes.
    check(C.chk_AutoClearUploads, s.clear_ul != 0, none);
    check(C.chk_AutoClearDownload, s.clear_dl != 0, none);
    check(C.chk_Ignore_VBS, s.ignore_vbs != 0,
          [this](bool on) { S.searches().Set_chk_Ignore(Searches::Ignored_Kind::Vbs, on); });
    check(C.chk_Ignore_HTM, s.ignore_htm != 0,
          [this](bool on) { S.searches().Set_chk_Ignore(Searches::Ignored_Kind::Htm, on); });
    check(C.chk_Ignore_FP, s.ignore_fp != 0,
          [this](bool on) { S.searches().Set_chk_Ignore(Searches::Ignored_Kind::Fp, on); });
    check(C.chk_Path, s.scan_path != 0, [this](bool on) { Set_chk_Path(on); });
    check(C.chk_Scan_All, s.scan_all != 0, [this](bool on) { Set_chk_Scan_All(on); });
    check(C.chk_Share_Hidden, s.share_hidden != 0, [this](bool on) { Set_chk_Share_Hidden(on); });

    // The strings in force, trailing spaces included.
    C.txt_Conn_Str = C.lbl_Conn_Str = s.connect_string;
    C.txt_Conn_OK_Str = C.lbl_Conn_OK_Str = s.connect_OK_string;

    // The sorting of the three search lists.
    const QStringList sorts = s.search_sort.split(u',');
    for (int k = 0; k < 3; ++k) {
        const bool on = k < sorts.size() && Val(sorts[k]) != 0;
        check(C.chk_Sort_Search[size_t(k)], on, [this, k](bool b) { S.searches().Set_chk_Sort_Search(k, b); });
    }

    // The slider holds only its own range.
    const int throttle = Find_Setting_Key(u"throttle")->range->Clamped(s.throttle);
    if (C.sld_Throttle != throttle) {
        C.sld_Throttle = throttle;
        S.uploads().Set_sld_Throttle(throttle);
    }
    text(C.txt_Search_Num_To_Return, Dec(s.num_results), [this](const QString& t) { Set_txt_Search_Num_To_Return(t); });
    check(C.chk_Enable_Server, s.web_interface_enabled != 0, none);
    check(C.chk_Sort, s.sort_catcher != 0, [this](bool on) { S.catcher().Set_chk_Sort(on); });
    check(C.chk_Hits, s.show_hits != 0, [this](bool on) { S.searches().Set_chk_Hits(on); });
    S.Changed();
}

void Options::Set_Table_Columns()
{
    for (const Table_Layout& layout : Table_Layouts(S)) {
        const QStringList stored = layout.widths.split(u';');
        const QStringList fallback = layout.default_widths.split(u';');
        QList<ListTable::Column> columns;
        for (int n = 0; n < layout.headers.size(); ++n) {
            ListTable::Column c;
            c.header = layout.headers[n];
            c.width = Width_Piece(stored, n, Width_Piece(fallback, n, 100));
            c.right = layout.right.contains(n + 1);
            columns.push_back(c);
        }
        layout.table->Set_Columns(columns);
    }
}

void Options::Save_Failed(bool& failing, const QString& what, const QString& path, const QString& why)
{
    if (failing)
        return;
    failing = true;
    S.prompts().Message_Box(QStringLiteral("%1 could not be saved in %2: %3. The file keeps what it held before.")
                                    .arg(what, QDir::toNativeSeparators(path), why) +
                                (S.Shutting_Down ? QString() : QStringLiteral(" The next save tries again.")),
                            QStringLiteral("Save Failed"));
}

void Options::Save_Settings()
{
    Ini_File ini;
    // A file that exists but cannot be read is left as it is rather than
    // replaced by one that has lost its other sections (Save refuses it).
    ini.Load(S.files().Ini_Path());
    for (const Setting_Key& k : Setting_Keys())
        ini.Write(Section_Name, QLatin1String(k.name), k.saved ? k.saved(S) : Field_Text(S.settings, k.field));
    QString why;
    if (ini.Save(S.files().Ini_Path(), &why))
        settings_save_failing_ = false;
    else
        Save_Failed(settings_save_failing_, QStringLiteral("The settings"), S.files().Ini_Path(), why);
}

} // namespace qv
