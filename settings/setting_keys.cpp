#include "settings/setting_keys.h"

#include "core/text_numbers.h"
#include "engine/servent.h"

#include <QLocale>
#include <cmath>

namespace qv {

namespace {

// The version written into the file: major, minor and revision joined ("0700").
QString Saved_Version_Text()
{
    return QString::number(Version_Major) + QString::number(Version_Minor) + QString::number(Version_Patch);
}

QString Check(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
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

using S = Settings;
using L = Load_Step;

// Settings edited in a control are saved as the control holds them, a text
// box's text without any test: what the user typed comes back next time.
constexpr Setting_Key Keys[] = {
    {"version", &S::version, "0", {}, L::Version, [](Servent&) { return Saved_Version_Text(); }},
    {"keepupnet", &S::keepupnet, "3"},
    {"incomingnet", &S::incomingnet, "3"},
    {"srch_minspeed", &S::srch_minspeed, "0", {}, L::Plain, [](Servent& v) { return v.C.txt_Min_Speed; }},
    {"maxttl2", &S::maxttl2, "5"},
    {"myttl2", &S::myttl2, "5"},
    // The download limit in force lives in the servent, which the box's rule keeps.
    {"maxdl", &S::maxdl, "1", {}, L::Plain, [](Servent& v) { return Dec(v.downloads().maxdl); }},
    {"maxul", &S::maxul, "4", {}, L::Plain, [](Servent& v) { return v.C.txt_MaxUL; }},
    {"port", &S::port, "6355", {}, L::Plain, [](Servent& v) { return v.C.txt_Port; }},
    {"conspeed", &S::conspeed, "28"},
    {"searchmon", &S::searchmon, "0", {}, L::Plain, [](Servent& v) { return Check(v.C.chk_Monitor); }},
    {"searchmon_num", &S::searchmon_num, "24", {}, L::Plain, [](Servent& v) { return v.C.txt_Mon_Show; }},
    {"databasepath", &S::databasepath, "", {}, L::Plain, [](Servent& v) { return v.C.txt_SearchPath; }},
    {"downloadpath", &S::downloadpath, "", {}, L::Plain, [](Servent& v) { return v.C.Save_Path; }},
    {"extlist",
     &S::extlist,
     "txt;c;mp3;mp2;mp1;mpg;vqf;avi;mpeg;wav;mod;voc;it;xm;s3m;stm;wma;mov;asf;zip;rar",
     {},
     L::Plain,
     [](Servent& v) { return v.C.txt_Ext; }},
    {"clientid128", &S::clientid128, ""},
    // Only the six views exist.
    {"SelectedWnd", &S::SelectedWnd, "1", Setting_Range{0, 5}, L::In_Range,
     [](Servent& v) { return Dec(v.C.Current_View); }},
    {"force_IP", &S::force_IP, "0", {}, L::Plain, [](Servent& v) { return Check(v.C.chk_ForceIP); }},
    {"forced_IP", &S::forced_IP, "", {}, L::Plain, [](Servent& v) { return v.C.txt_ForcedIP; }},
    {"clear_dl", &S::clear_dl, "0", {}, L::Plain, [](Servent& v) { return Check(v.C.chk_AutoClearDownload); }},
    {"clear_ul", &S::clear_ul, "0", {}, L::Plain, [](Servent& v) { return Check(v.C.chk_AutoClearUploads); }},
    {"host_count", &S::host_count, "100"},
    {"web_interface_enabled",
     &S::web_interface_enabled,
     "0",
     {},
     L::Plain,
     [](Servent& v) { return Check(v.C.chk_Enable_Server); }},
    {"search_sort",
     &S::search_sort,
     "0,0,0",
     {},
     L::Plain,
     [](Servent& v) {
         const auto& on = v.C.chk_Sort_Search;
         return Check(on[0]) + u',' + Check(on[1]) + u',' + Check(on[2]);
     }},
    // The upload slider's ends; an interval of 0 would turn the upload timer into a busy loop.
    {"throttle", &S::throttle, "10", Setting_Range{5, 500, Out_Of_Range::Clamp}, L::Plain,
     [](Servent& v) { return Dec(v.C.sld_Throttle); }},
    {"skin_folder", &S::skin_folder, ""},
    {"skin", &S::skin, ""},
    // 0 would return nothing to anyone; the hit's count of results is one byte.
    {"num_results", &S::num_results, "64", Setting_Range{1, 255}},
    {"ignore_vbs", &S::ignore_vbs, "1"},
    {"ignore_htm", &S::ignore_htm, "1"},
    {"ignore_fp", &S::ignore_fp, "1"},
    {"scan_path", &S::scan_path, "0"},
    {"scan_all", &S::scan_all, "0"},
    {"connect_string", Fixed_Text{&S::connect_string, Connect_String_Length}, "GNUTELLA CONNECT/0.4"},
    {"connect_OK_string", Fixed_Text{&S::connect_OK_string, Connect_OK_String_Length}, "GNUTELLA OK"},
    {"sort_catcher", &S::sort_catcher, "0", {}, L::Plain, [](Servent& v) { return Check(v.C.chk_Sort); }},
    {"show_hits", &S::show_hits, "0", {}, L::Plain, [](Servent& v) { return Check(v.C.chk_Hits); }},
    // Search_LV holds the first search list's widths; the other two follow it.
    // Only the five columns it has always held are kept: the number of sources
    // added after them takes its default width, and the line stays as older
    // versions read it.
    {"Search_LV",
     &S::Search_LV,
     "192;60;97;79;94",
     {},
     L::Width_List,
     [](Servent& v) { return Width_List(v.searches().lv_Search[0]).section(u';', 0, 4); }},
    {"Conn_LV",
     &S::Conn_LV,
     "170;64;172;50;42",
     {},
     L::Width_List,
     [](Servent& v) { return Width_List(v.connections().lv_Connections); }},
    // As with Search_LV: the six columns it has always held are kept, and
    // the protocol column added after them takes its default width.
    {"Host_Catch_LV",
     &S::Host_Catch_LV,
     "170;53;64;42;50;42",
     {},
     L::Width_List,
     [](Servent& v) { return Width_List(v.catcher().lv_Host_Catcher).section(u';', 0, 5); }},
    {"Monitor_LV",
     &S::Monitor_LV,
     "174;219;102",
     {},
     L::Width_List,
     [](Servent& v) { return Width_List(v.searches().lv_Monitor); }},
    {"Download_LV",
     &S::Download_LV,
     "197;140;164;115;52",
     {},
     L::Width_List,
     [](Servent& v) { return Width_List(v.downloads().lv_Download); }},
    {"Download_Q_LV",
     &S::Download_Q_LV,
     "170;140;180",
     {},
     L::Width_List,
     [](Servent& v) { return Width_List(v.downloads().lv_Download_Queue); }},
    {"Upload_LV",
     &S::Upload_LV,
     "143;114;121;83;62",
     {},
     L::Width_List,
     [](Servent& v) { return Width_List(v.uploads().lv_Upload); }},
    {"Main_Pos",
     &S::Main_Pos,
     "9840;10;10",
     {},
     L::Plain,
     [](Servent& v) { return v.window().Main_Pos(v.settings.Main_Pos); }},
    {"connect06", &S::connect06, "1", Setting_Range{0, 1}, L::In_Range},
    {"close_to_tray", &S::close_to_tray, "0", Setting_Range{0, 1}, L::In_Range},
    {"bootstrap", &S::bootstrap, ""},
    {"share_hidden", &S::share_hidden, "0"},
};

} // namespace

std::span<const Setting_Key> Setting_Keys()
{
    return Keys;
}

const Setting_Key* Find_Setting_Key(QStringView name)
{
    for (const Setting_Key& k : Keys)
        if (name == QLatin1String(k.name))
            return &k;
    return nullptr;
}

std::optional<int32_t> Accepted_Value(const Setting_Key& key, int32_t typed)
{
    if (!key.range || key.range->Holds(typed))
        return typed;
    if (key.range->outside == Out_Of_Range::Clamp)
        return key.range->Clamped(typed);
    return std::nullopt;
}

int Fixed_Length(const Setting_Key& key)
{
    const auto* f = std::get_if<Fixed_Text>(&key.field);
    return f ? f->length : 0;
}

QString Field_Text(const Settings& s, const Setting_Field& field)
{
    if (auto p = std::get_if<int32_t Settings::*>(&field))
        return Dec(s.*(*p));
    if (auto p = std::get_if<int16_t Settings::*>(&field))
        return Dec(s.*(*p));
    if (auto p = std::get_if<QString Settings::*>(&field))
        return s.*(*p);
    const Fixed_Text& f = std::get<Fixed_Text>(field);
    return Fit_Fixed(s.*(f.field), f.length);
}

// The record starts with every key's default.
Settings::Settings()
{
    for (const Setting_Key& k : Keys) {
        const QString value = QLatin1String(k.default_value);
        if (auto p = std::get_if<int32_t Settings::*>(&k.field))
            this->*(*p) = value.toInt();
        else if (auto p = std::get_if<int16_t Settings::*>(&k.field))
            this->*(*p) = int16_t(value.toInt());
        else if (auto p = std::get_if<QString Settings::*>(&k.field))
            this->*(*p) = value;
        else
            this->*(std::get<Fixed_Text>(k.field).field) = value;
    }
}

} // namespace qv
