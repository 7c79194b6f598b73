// The state file: the known hosts and the unfinished downloads, carried from
// one run to the next. One entry a line (CR LF, each line one byte per
// character when it fits in Latin-1, as older versions write it, else UTF-8): the
// hosts, a line "DONE", then the downloads as file name ":" location, each
// followed by the name of its partial file when it has one (a line without
// a colon, which older versions skip as damage). A download with a line break
// in it takes one escaped line instead (Escaped_Entry below).
#include "core/safe_file_name.h"
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "settings/mod_ini.h"
#include "settings/state_reader.h"
#include "transfers/download_file.h"
#include "transfers/download_source.h"

#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <optional>

namespace qv {

namespace {

const QString Separator_Line = QStringLiteral("DONE");

// How many left-out downloads a message names, and how much of each name.
constexpr int Max_Names_Shown = 10;
constexpr int Max_Name_Shown = 120;

// No host text is longer; a longer line is no host.
constexpr int Max_Host_Text = 255;

bool Has_Line_Break(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// A line of the hosts section that can be a host text: not empty, not too
// long, no control characters (a damaged file yields such lines).
bool Is_Host_Line(const QString& line)
{
    if (line.isEmpty() || line.size() > Max_Host_Text)
        return false;
    for (QChar c : line)
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

// The colon that ends the file name of a downloads entry. The location is
// address:port:index:identifier:connection, five fields, so the name ends at
// the fifth colon from the end; a file name may hold colons of its own. An
// entry with fewer colons is cut at its first one.
qsizetype Name_End(const QString& entry)
{
    constexpr int Location_Colons = 4;
    qsizetype at = entry.size();
    for (int k = 0; k <= Location_Colons; ++k) {
        at = at > 0 ? entry.lastIndexOf(u':', at - 1) : -1;
        if (at < 0)
            return entry.indexOf(u':');
    }
    return at;
}

// Pending_Downloads ends each entry with "|", yet a file name may hold "|"
// itself. No line of the file can hold a line feed (the lines are cut at
// it), so inside a pending entry a "|" is carried as a line feed and turned
// back when the entry is queued: every name the file holds comes back whole.
constexpr char16_t Pending_Bar = u'\n';

// A download whose name, location or partial file holds a line break cannot
// be written as today's lines. It goes on one line of its own: the marker, a
// blank, then the name, the location and the partial file (when it has one),
// each percent-escaped as UTF-8 (every byte but letters, digits, "-", "_" and
// "~"), separated by blanks. Such a line holds no colon and does not end in
// ".part"; every download line this and older versions write holds a colon
// or ends in ".part", so it is never mistaken for one of theirs, and older
// versions pass it over as damage.
const QString Escaped_Marker = QStringLiteral("%download");

QString Escaped_Field(const QString& field)
{
    return QString::fromLatin1(field.toUtf8().toPercentEncoding({}, "."));
}

QString Escaped_Entry(const QString& name, const QString& location, const QString& part)
{
    QString line = Escaped_Marker + u' ' + Escaped_Field(name) + u' ' + Escaped_Field(location);
    if (!part.isEmpty())
        line += u' ' + Escaped_Field(part);
    return line;
}

// A line that ends as a partial file's name does.
bool Looks_Like_Part_Line(const QString& line)
{
    const QStringView suffix(Part_Suffix);
    return line.size() > suffix.size() && line.endsWith(suffix);
}

// Whether a field is as Escaped_Field writes it: unreserved characters and
// "%" with two hexadecimal digits.
bool Well_Escaped(const QString& field)
{
    const auto hex = [](QChar c) { return c.unicode() < 128 && std::isxdigit(c.unicode()); };
    for (qsizetype k = 0; k < field.size(); ++k) {
        const char16_t c = field[k].unicode();
        if (c == u'%') {
            if (k + 2 >= field.size() || !hex(field[k + 1]) || !hex(field[k + 2]))
                return false;
            k += 2;
        } else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                     c == u'_' || c == u'~')) {
            return false;
        }
    }
    return true;
}

// The entry of an escaped line; nothing for any other line, and for an
// escaped line without a name, with the wrong number of fields or a field
// that is not well escaped.
std::optional<Pending_Entry> Read_Escaped_Entry(const QString& line)
{
    if (!line.startsWith(Escaped_Marker + u' ') || line.contains(u':'))
        return std::nullopt;
    const QStringList fields = line.split(u' ');
    if (fields.size() != 3 && fields.size() != 4)
        return std::nullopt;
    for (const QString& f : fields.sliced(1))
        if (!Well_Escaped(f))
            return std::nullopt;
    const auto field = [&](int n) {
        return n < fields.size() ? QString::fromUtf8(QByteArray::fromPercentEncoding(fields[n].toLatin1())) : QString();
    };
    Pending_Entry e{field(1), field(2), field(3)};
    if (e.name.isEmpty())
        return std::nullopt;
    return e;
}

// A line's bytes: one a character when every character fits (older versions
// read such a line unchanged), else UTF-8, which a line of the first kind
// never reads as: every name comes back as it went.
QByteArray Line_Bytes(const QString& line)
{
    const QByteArray latin1 = To_Wire(line);
    if (From_Wire(latin1) == line && Name_From_Wire(latin1) == line)
        return latin1;
    return Name_To_Wire(line);
}

} // namespace

void Options::Save_State_File()
{
    QByteArray text;
    const auto line = [&text](const QString& l) {
        text += Line_Bytes(l);
        text += "\r\n";
    };
    // Hosts: the connections, then the host catcher. A text that would end
    // the section early or break the line is no host and is left out.
    for (ListTable* t : {&S.connections().lv_Connections, &S.catcher().lv_Host_Catcher})
        for (int r = 1; r <= t->Count(); ++r) {
            const QString host = t->Text(r);
            if (!host.isEmpty() && host != Separator_Line && !Has_Line_Break(host))
                line(host);
        }
    line(Separator_Line);
    // Downloads not complete, then the queue; an entry with a line break
    // escaped on one line.
    const auto download = [&](const QString& name, const QString& location) {
        if (name.isEmpty())
            return;
        const auto file = S.downloads().store().Download_Files.constFind(name);
        const QString part =
            file != S.downloads().store().Download_Files.cend() && !file->Unsuffixed() && Is_Part_Name(file->part)
                ? file->part
                : QString();
        if (Has_Line_Break(name) || Has_Line_Break(location) || Has_Line_Break(part)) {
            line(Escaped_Entry(name, location, part));
            return;
        }
        line(name + u':' + location);
        if (!part.isEmpty())
            line(part);
    };
    for (int r = 1; r <= S.downloads().lv_Download.Count(); ++r)
        if (!S.downloads().lv_Download.Sub(r, 2).startsWith(QLatin1String("Complete")))
            download(S.downloads().lv_Download.Text(r), S.downloads().lv_Download.Sub(r, 3));
    for (int r = 1; r <= S.downloads().lv_Download_Queue.Count(); ++r)
        download(S.downloads().lv_Download_Queue.Text(r), S.downloads().lv_Download_Queue.Sub(r, 2));
    // A file that cannot be written leaves the last good one in place; the
    // settings are saved already and the shutdown goes on.
    QString why;
    if (Write_File_Atomically(S.files().Net_Path(), text, &why))
        state_save_failing_ = false;
    else
        Save_Failed(state_save_failing_, QStringLiteral("The download queue and the known hosts"), S.files().Net_Path(),
                    why);
}

State_File_Contents Read_State(QByteArray bytes)
{
    State_File_Contents out;
    if (bytes.size() >= Max_State_Bytes) {
        bytes.truncate(Max_State_Bytes);
        const qsizetype last_break = bytes.lastIndexOf('\n');
        bytes.truncate(last_break < 0 ? 0 : last_break + 1); // no half line
    }
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back(); // the text after the last line break
    if (lines.size() > Max_State_Lines)
        lines.resize(Max_State_Lines);

    bool hosts = true;
    for (QByteArray& raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        QString l = Name_From_Wire(raw);
        if (hosts) {
            if (l == Separator_Line)
                hosts = false;
            else if (Is_Host_Line(l))
                out.hosts.push_back(l);
        } else {
            out.pending += l.replace(u'|', Pending_Bar);
            out.pending += u'|';
        }
    }
    return out;
}

QList<Pending_Entry> Pending_Entries(const QString& pending)
{
    QList<Pending_Entry> out;
    QStringList entries = pending.split(u'|');
    entries.pop_back(); // the empty text after the final "|"
    bool after_entry = false;
    for (QString& entry : entries) {
        entry.replace(Pending_Bar, u'|');
        if (std::optional<Pending_Entry> escaped = Read_Escaped_Entry(entry)) {
            out.push_back(std::move(*escaped));
            after_entry = false; // its partial file is on its own line
            continue;
        }
        // A line without a colon right after an entry names its partial file
        // (whether that name is safe to open is decided when it is queued);
        // any other line without one, or an empty line, is damage and queues
        // nothing.
        const qsizetype colon = Name_End(entry);
        if (colon < 0 && after_entry && Looks_Like_Part_Line(entry))
            out.back().part = entry;
        after_entry = colon > 0;
        if (colon <= 0)
            continue;
        out.push_back({entry.left(colon), entry.mid(colon + 1), {}});
    }
    return out;
}

void Options::Load_State_File()
{
    const QString path = S.files().Net_Path();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) // no file, or a folder or a pipe in its place
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Only the first megabytes of a damaged file are read, and the file is
    // never written here.
    const State_File_Contents contents = Read_State(f.read(Max_State_Bytes));
    f.close();

    static const QString Fillers[5] = {QString(5, u' '), QString(8, u' '), QString(3, u' '), QString(3, u' '),
                                       QString(3, u' ')};
    for (const QString& l : contents.hosts) {
        // A host written twice (connected and caught) is one row; the
        // fillers go over the row the key names.
        S.catcher().lv_Host_Catcher.Add_End(l, l);
        for (int n = 1; n <= 5; ++n)
            S.catcher().lv_Host_Catcher.Set_Sub(l, n, Fillers[n - 1]);
    }
    S.downloads().Add_Pending_Downloads(contents.pending);
    S.Changed();
}

void Downloads::Queue_Pending_Downloads()
{
    Download_Store& store = S.downloads().store();
    QStringList left_out;
    for (const Pending_Entry& e : Pending_Entries(Pending_Downloads)) {
        // A partial file named by the entry that is no safe name of the
        // download folder (a control character, a path, a hidden name) is
        // never opened: the entry is left out.
        if (!e.part.isEmpty() && !Is_Part_Name(e.part)) {
            left_out << e.name;
            continue;
        }
        // An entry without a partial file was saved by an older version, which
        // wrote into the file of the name itself ("/", "\" and ":" made "_"):
        // it resumes there as before when that is a safe name; otherwise the
        // download starts again in a file of its own.
        QString legacy = e.name;
        legacy.replace(u'/', u'_').replace(u'\\', u'_').replace(u':', u'_');
        if (!store.Download_Files.contains(e.name) && (!e.part.isEmpty() || Is_Safe_File_Name(legacy))) {
            Download_File& f = store.Download_Files[e.name];
            f.part = e.part.isEmpty() ? legacy : e.part;
            f.final_name = e.part.isEmpty() ? legacy : e.part.chopped(QStringView(Part_Suffix).size());
            f.sha1 = Parse_Download_Source(e.location).sha1; // its bytes are of this content
        }
        Queue_Download(e.name, 999, e.location);
    }
    if (left_out.isEmpty())
        return;
    QStringList shown;
    for (const QString& name : left_out.mid(0, Max_Names_Shown)) {
        QString printable = name.left(Max_Name_Shown);
        for (QChar& c : printable)
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                c = u'?';
        shown << printable;
    }
    if (left_out.size() > Max_Names_Shown)
        shown << QStringLiteral("and %1 more").arg(left_out.size() - Max_Names_Shown);
    S.prompts().Message_Box(
        QStringLiteral("%1 unfinished download(s) of the last run were left out: the state file names a file for them "
                       "that is not a plain name in the download folder (a control character, a path or a hidden "
                       "name).\r\n")
                .arg(left_out.size()) +
            shown.join(QStringLiteral("\r\n")),
        QStringLiteral("Unfinished Downloads"));
}

} // namespace qv
