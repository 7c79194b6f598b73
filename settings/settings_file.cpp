// The settings file: reading every key at start, applying the values to the
// window's controls, the tables' columns, and writing every key at exit.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "protocol/descriptor.h"
#include "settings/mod_ini.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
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

// The version written into the file: major, minor and revision joined ("0700").
QString Saved_Version_Text()
{
    return QString::number(Version_Major) + QString::number(Version_Minor) + QString::number(Version_Patch);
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

struct Fixed_Text {
    QString Settings::*field;
    int length;
};
using Field = std::variant<int32_t Settings::*, int16_t Settings::*, QString Settings::*, Fixed_Text>;
struct Key {
    const char* name;
    Field field;
};

// Step 2 of the load, in the order the keys are read.
const Key Loaded_Keys[] = {
    {"keepupnet", &Settings::keepupnet},
    {"incomingnet", &Settings::incomingnet},
    {"srch_minspeed", &Settings::srch_minspeed},
    {"maxttl2", &Settings::maxttl2},
    {"myttl2", &Settings::myttl2},
    {"maxdl", &Settings::maxdl},
    {"maxul", &Settings::maxul},
    {"port", &Settings::port},
    {"conspeed", &Settings::conspeed},
    {"searchmon", &Settings::searchmon},
    {"searchmon_num", &Settings::searchmon_num},
    {"databasepath", &Settings::databasepath},
    {"downloadpath", &Settings::downloadpath},
    {"extlist", &Settings::extlist},
    {"clientid128", &Settings::clientid128},
    {"force_IP", &Settings::force_IP},
    {"forced_IP", &Settings::forced_IP},
    {"Main_Pos", &Settings::Main_Pos},
    {"clear_dl", &Settings::clear_dl},
    {"clear_ul", &Settings::clear_ul},
    {"host_count", &Settings::host_count},
    {"web_interface_enabled", &Settings::web_interface_enabled},
    {"search_sort", &Settings::search_sort},
    {"throttle", &Settings::throttle},
    {"skin_folder", &Settings::skin_folder},
    {"skin", &Settings::skin},
    {"num_results", &Settings::num_results},
    {"ignore_vbs", &Settings::ignore_vbs},
    {"ignore_htm", &Settings::ignore_htm},
    {"ignore_fp", &Settings::ignore_fp},
    {"scan_path", &Settings::scan_path},
    {"scan_all", &Settings::scan_all},
    {"connect_string", Fixed_Text{&Settings::connect_string, Connect_String_Length}},
    {"connect_OK_string", Fixed_Text{&Settings::connect_OK_string, Connect_OK_String_Length}},
    {"sort_catcher", &Settings::sort_catcher},
    {"show_hits", &Settings::show_hits},
};

// The seven width lists, in the order they are read.
const std::pair<const char*, QString Settings::*> Width_Keys[] = {
    {"Search_LV", &Settings::Search_LV},         {"Conn_LV", &Settings::Conn_LV},
    {"Host_Catch_LV", &Settings::Host_Catch_LV}, {"Monitor_LV", &Settings::Monitor_LV},
    {"Download_LV", &Settings::Download_LV},     {"Upload_LV", &Settings::Upload_LV},
    {"Download_Q_LV", &Settings::Download_Q_LV},
};

// Reads one key into its field; the field already holds its default.
void Load_Key(const Ini_File& ini, Settings& s, const Key& k)
{
    const QString name = QLatin1String(k.name);
    if (auto p = std::get_if<int32_t Settings::*>(&k.field)) {
        double v;
        if (Whole_Number(ini.Read(Section_Name, name, QString()), std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max(), v))
            s.*(*p) = int32_t(v);
    } else if (auto p = std::get_if<int16_t Settings::*>(&k.field)) {
        double v;
        if (Whole_Number(ini.Read(Section_Name, name, QString()), std::numeric_limits<int16_t>::min(),
                         std::numeric_limits<int16_t>::max(), v))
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
    const QStringList search = {QStringLiteral("File"), QStringLiteral("Type"), QStringLiteral("Size [bytes]"),
                                QStringLiteral("Speed"), QStringLiteral("Info")};
    QList<Table_Layout> layouts;
    for (ListTable& t : S.lv_Search)
        layouts.push_back({&t, search, {2, 3, 4}, s.Search_LV, d.Search_LV});
    layouts.push_back({&S.lv_Connections,
                       {QStringLiteral("Host"), QStringLiteral("Type"), QStringLiteral("Info  Sent/Recv/Drop"),
                        QStringLiteral("Socket"), QStringLiteral("Buffer")},
                       {},
                       s.Conn_LV,
                       d.Conn_LV});
    layouts.push_back({&S.lv_Monitor,
                       {QStringLiteral("Search"), QStringLiteral("Searcher"), QStringLiteral("Hops/TTL/Socket")},
                       {},
                       s.Monitor_LV,
                       d.Monitor_LV});
    layouts.push_back({&S.lv_Host_Catcher,
                       {QStringLiteral("Host"), QStringLiteral("Files"), QStringLiteral("Size [MB]"),
                        QStringLiteral("Hops"), QStringLiteral("TTL"), QStringLiteral("Socket")},
                       {2, 3, 4, 5, 6},
                       s.Host_Catch_LV,
                       d.Host_Catch_LV});
    layouts.push_back({&S.lv_Download,
                       {QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("Status"),
                        QStringLiteral("Location"), QStringLiteral("Socket")},
                       {2},
                       s.Download_LV,
                       d.Download_LV});
    layouts.push_back({&S.lv_Download_Queue,
                       {QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("Location")},
                       {},
                       s.Download_Q_LV,
                       d.Download_Q_LV});
    layouts.push_back({&S.lv_Upload,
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

// The shortest decimal text that reads back as the same width.
QString Width_Text(double w)
{
    if (!std::isfinite(w) || w == 0)
        return QStringLiteral("0");
    return QString::number(w, 'f', QLocale::FloatingPointShortest);
}

QString Width_List(const ListTable& t)
{
    QStringList parts;
    for (const ListTable::Column& c : t.Columns())
        parts.push_back(Width_Text(c.width));
    return parts.join(u';');
}

QString Check(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void Servent::Load_Settings()
{
    Ini_File ini;
    ini.Load(Ini_Path());
    settings = Settings{};
    settings.skin_folder = Program_Folder();

    // 1. The version decides whether the stored column widths are read.
    double v;
    if (Whole_Number(ini.Read(Section_Name, QStringLiteral("version"), QString()), std::numeric_limits<int32_t>::min(),
                     std::numeric_limits<int32_t>::max(), v))
        settings.version = int32_t(v);
    if (settings.version >= Program_Version_Number())
        for (const auto& [name, list] : Width_Keys)
            settings.*list = ini.Read(Section_Name, QLatin1String(name), settings.*list);

    // 2. Every other key, with its default.
    for (const Key& k : Loaded_Keys)
        Load_Key(ini, settings, k);

    // 3. A new servent identifier on the first run. One that is not 32
    // hexadecimal digits would go out as zeros in every query hit: it is
    // replaced as well.
    settings.clientid128 = settings.clientid128.toUpper();
    if (!Is_Identifier(settings.clientid128))
        settings.clientid128 = New_Message_ID();

    // 4. The view shown at start; only the six views exist.
    if (Whole_Number(ini.Read(Section_Name, QStringLiteral("SelectedWnd"), QString()), 0, 5, v))
        settings.SelectedWnd = int16_t(v);

    maxdl = settings.maxdl;
}

void Servent::Apply_Settings()
{
    Settings& s = settings;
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

    // 1.
    C.lbl_Version = QStringLiteral("Version: ") + Version_Text();

    // 2.
    text(C.txt_KeepConUp, Dec(s.keepupnet), [this](const QString& t) { Set_txt_KeepConUp(t); });
    text(C.txt_Incoming_Max, Dec(s.incomingnet), [this](const QString& t) { Set_txt_Incoming_Max(t); });
    text(C.txt_Min_Speed, Dec(s.srch_minspeed), none);
    text(C.txt_MaxTTL, Dec(s.maxttl2), [this](const QString& t) { Set_txt_MaxTTL(t); });
    text(C.txt_MYTTL, Dec(s.myttl2), [this](const QString& t) { Set_txt_MYTTL(t); });
    text(C.txt_MaxDL, Dec(s.maxdl), [this](const QString& t) { Set_txt_MaxDL(t); });
    text(C.txt_MaxUL, Dec(s.maxul), none);
    text(C.txt_Port, Dec(s.port), none);
    text(C.txt_ConSpeed, Dec(s.conspeed), [this](const QString& t) { Set_txt_ConSpeed(t); });

    // 3. The speed list: the entry of conspeed, else "Other" with the box shown.
    int entry = int(Speed_List.size()) - 1;
    for (int k = 0; k + 1 < int(Speed_List.size()); ++k)
        if (Speed_List[size_t(k)].value == s.conspeed)
            entry = k;
    Set_cmb_ConSpeed(entry);

    // 4.
    check(C.chk_Monitor, s.searchmon != 0, none);
    text(C.txt_Mon_Show, Dec(s.searchmon_num), [this](const QString& t) { Set_txt_Mon_Show(t); });
    text(C.txt_SearchPath, s.databasepath, none);
    text(C.txt_Host_Num, Dec(s.host_count), [this](const QString& t) { Set_txt_Host_Num(t); });

    // 5. Partly downloaded files must not be shared.
    if (Is_Shared_Download_Folder(s.downloadpath, s.databasepath)) {
        prompts().Message_Box(QStringLiteral("Your download directory cannot be one of your upload directories, "
                                             "sorry.  This prevents the sharing of partially completed files."),
                              QStringLiteral("Download Path is also Upload Path"));
        C.Save_Path.clear();
    } else {
        C.Save_Path = s.downloadpath;
    }

    // 6. The forced address goes into its box whether or not forcing is on,
    // so that it is saved again at exit and not lost.
    text(C.txt_Ext, s.extlist, none);
    text(C.txt_ForcedIP, s.forced_IP, none);
    if (s.force_IP == 1 && !C.chk_ForceIP)
        Set_chk_ForceIP(true);

    // 7.
    check(C.chk_AutoClearUploads, s.clear_ul != 0, none);
    check(C.chk_AutoClearDownload, s.clear_dl != 0, none);
    check(C.chk_Ignore_VBS, s.ignore_vbs != 0, [this](bool on) { Set_chk_Ignore(0, on); });
    check(C.chk_Ignore_HTM, s.ignore_htm != 0, [this](bool on) { Set_chk_Ignore(1, on); });
    check(C.chk_Ignore_FP, s.ignore_fp != 0, [this](bool on) { Set_chk_Ignore(2, on); });
    check(C.chk_Path, s.scan_path != 0, [this](bool on) { Set_chk_Path(on); });
    check(C.chk_Scan_All, s.scan_all != 0, [this](bool on) { Set_chk_Scan_All(on); });

    // 8. The strings in force, trailing spaces included.
    C.txt_Conn_Str = C.lbl_Conn_Str = s.connect_string;
    C.txt_Conn_OK_Str = C.lbl_Conn_OK_Str = s.connect_OK_string;

    // 9.
    const QStringList sorts = s.search_sort.split(u',');
    for (int k = 0; k < 3; ++k) {
        const bool on = k < sorts.size() && Val(sorts[k]) != 0;
        check(C.chk_Sort_Search[size_t(k)], on, [this, k](bool b) { Set_chk_Sort_Search(k, b); });
    }

    // 10. The slider holds only its own range (5 to 500).
    const int throttle = std::clamp(int(s.throttle), 5, 500);
    if (C.sld_Throttle != throttle) {
        C.sld_Throttle = throttle;
        Set_sld_Throttle(throttle);
    }
    text(C.txt_Search_Num_To_Return, Dec(s.num_results), [this](const QString& t) { Set_txt_Search_Num_To_Return(t); });
    check(C.chk_Enable_Server, s.web_interface_enabled != 0, none);
    check(C.chk_Sort, s.sort_catcher != 0, [this](bool on) { Set_chk_Sort(on); });
    check(C.chk_Hits, s.show_hits != 0, [this](bool on) { Set_chk_Hits(on); });
    Changed();
}

void Servent::Set_Table_Columns()
{
    for (const Table_Layout& layout : Table_Layouts(*this)) {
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

void Servent::Save_Settings()
{
    Ini_File ini;
    // A file that exists but cannot be read is left as it is rather than
    // replaced by one that has lost its other sections.
    if (ini.Load(Ini_Path()) == Ini_File::Load_Result::Unreadable)
        return;
    const Settings& s = settings;
    const auto put = [&ini](const char* key, const QString& value) {
        ini.Write(Section_Name, QLatin1String(key), value);
    };
    put("version", Saved_Version_Text());
    put("keepupnet", Dec(s.keepupnet));
    put("incomingnet", Dec(s.incomingnet));
    put("srch_minspeed", C.txt_Min_Speed);
    put("maxttl2", Dec(s.maxttl2));
    put("myttl2", Dec(s.myttl2));
    put("maxdl", Dec(maxdl));
    put("maxul", C.txt_MaxUL);
    put("port", C.txt_Port);
    put("conspeed", Dec(s.conspeed));
    put("searchmon", Check(C.chk_Monitor));
    put("searchmon_num", C.txt_Mon_Show);
    put("databasepath", C.txt_SearchPath);
    put("downloadpath", C.Save_Path);
    put("extlist", C.txt_Ext);
    put("clientid128", s.clientid128);
    put("SelectedWnd", Dec(C.Current_View));
    put("force_IP", Check(C.chk_ForceIP));
    put("forced_IP", C.txt_ForcedIP);
    put("clear_dl", Check(C.chk_AutoClearDownload));
    put("clear_ul", Check(C.chk_AutoClearUploads));
    put("host_count", Dec(s.host_count));
    put("web_interface_enabled", Check(C.chk_Enable_Server));
    put("search_sort",
        Check(C.chk_Sort_Search[0]) + u',' + Check(C.chk_Sort_Search[1]) + u',' + Check(C.chk_Sort_Search[2]));
    put("throttle", Dec(C.sld_Throttle));
    put("skin_folder", s.skin_folder);
    put("skin", s.skin);
    put("num_results", Dec(s.num_results));
    put("ignore_vbs", Dec(s.ignore_vbs));
    put("ignore_htm", Dec(s.ignore_htm));
    put("ignore_fp", Dec(s.ignore_fp));
    put("scan_path", Dec(s.scan_path));
    put("scan_all", Dec(s.scan_all));
    put("connect_string", Fit_Fixed(s.connect_string, Connect_String_Length));
    put("connect_OK_string", Fit_Fixed(s.connect_OK_string, Connect_OK_String_Length));
    put("sort_catcher", Check(C.chk_Sort));
    put("show_hits", Check(C.chk_Hits));
    put("Search_LV", Width_List(lv_Search[0]));
    put("Conn_LV", Width_List(lv_Connections));
    put("Host_Catch_LV", Width_List(lv_Host_Catcher));
    put("Monitor_LV", Width_List(lv_Monitor));
    put("Download_LV", Width_List(lv_Download));
    put("Download_Q_LV", Width_List(lv_Download_Queue));
    put("Upload_LV", Width_List(lv_Upload));
    put("Main_Pos", window().Main_Pos(s.Main_Pos));
    ini.Save(Ini_Path()); // a folder that cannot be written loses the run's settings, without a message
}

} // namespace qv
