#include "settings/mod_ini.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace qv {

namespace {

QString Fold(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

// A section header's name: the text between "[" and "]" (or the end of the line).
bool Header_Name(const QString& line, QString& name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = t.indexOf(u']');
    name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

// The key of a key=value line, empty when the line holds none.
QString Line_Key(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq <= 0 ? QString() : line.left(eq).trimmed();
}

// A value is one line of the file: a line break in it would end the line and
// turn the rest into a line of its own (or a section header).
QString One_Line(const QString& value)
{
    if (!value.contains(u'\r') && !value.contains(u'\n'))
        return value;
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    return v;
}

// The file's text: UTF-8 when it is valid UTF-8, else one byte per character
// (files written by hand in a legacy code page).
QString Decode(const QByteArray& bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(b);
    if (utf8.hasError())
        text = QString::fromLatin1(b);
    return text;
}

} // namespace

Ini_File::Load_Result Ini_File::Load(const QString& path)
{
    head_.clear();
    sections_.clear();
    by_name_.clear();
    writable_ = true;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Load_Result::Absent;
    QFile f(path);
    // Only a regular file of sensible size is read: a folder, a pipe or a huge
    // file in its place is left alone and never written over.
    if (!info.isFile() || info.size() > Max_File_Size || !f.open(QIODevice::ReadOnly)) {
        writable_ = false;
        return Load_Result::Unreadable;
    }
    const QByteArray bytes = f.read(Max_File_Size + 1);
    if (f.error() != QFileDevice::NoError) {
        writable_ = false;
        return Load_Result::Unreadable;
    }
    return Load_Bytes(bytes);
}

Ini_File::Load_Result Ini_File::Load_Bytes(const QByteArray& bytes)
{
    head_.clear();
    sections_.clear();
    by_name_.clear();
    writable_ = bytes.size() <= Max_File_Size;
    if (!writable_)
        return Load_Result::Unreadable;
    Parse(Decode(bytes));
    return Load_Result::Loaded;
}

void Ini_File::Parse(const QString& text)
{
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back(); // the text after the last line break
    Section* current = nullptr;
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        QString name;
        if (Header_Name(line, name)) {
            sections_.push_back(Section{line, name, {}, {}});
            current = &sections_.back();
            continue;
        }
        if (!current) {
            head_.push_back(line);
            continue;
        }
        current->lines.push_back(line);
    }
    // The first section and the first key of a name are the ones that count.
    for (int i = int(sections_.size()) - 1; i >= 0; --i)
        by_name_.insert(Fold(sections_[size_t(i)].name), i);
    for (Section& s : sections_) {
        s.keys.clear();
        for (int i = int(s.lines.size()) - 1; i >= 0; --i) {
            const QString key = Line_Key(s.lines[i]);
            if (!key.isEmpty())
                s.keys.insert(Fold(key), i);
        }
    }
}

Ini_File::Section* Ini_File::Find_Section(const QString& name)
{
    const auto it = by_name_.constFind(Fold(name));
    return it == by_name_.constEnd() ? nullptr : &sections_[size_t(*it)];
}

const Ini_File::Section* Ini_File::Find_Section(const QString& name) const
{
    const auto it = by_name_.constFind(Fold(name));
    return it == by_name_.constEnd() ? nullptr : &sections_[size_t(*it)];
}

QString Ini_File::Read(const QString& section, const QString& key, const QString& default_value) const
{
    const Section* s = Find_Section(section);
    if (!s)
        return default_value;
    const auto it = s->keys.constFind(Fold(key));
    if (it == s->keys.constEnd())
        return default_value;
    const QString& line = s->lines[*it];
    return line.mid(line.indexOf(u'=') + 1).trimmed().left(Ini_Value_Limit);
}

void Ini_File::Write(const QString& section, const QString& key, const QString& value)
{
    const QString line = key.trimmed() + u'=' + One_Line(value);
    Section* s = Find_Section(section);
    if (!s) {
        sections_.push_back(Section{u'[' + section.trimmed() + u']', section.trimmed(), {}, {}});
        by_name_.insert(Fold(section), int(sections_.size() - 1));
        s = &sections_.back();
    }
    const QString folded = Fold(key);
    const auto it = s->keys.constFind(folded);
    if (it != s->keys.constEnd()) {
        s->lines[*it] = line;
        return;
    }
    // After the section's last line that is not blank; only blank lines
    // follow that place, so no key's index moves.
    int place = int(s->lines.size());
    while (place > 0 && s->lines[place - 1].trimmed().isEmpty())
        --place;
    s->lines.insert(place, line);
    s->keys.insert(folded, place);
}

QByteArray Ini_File::Bytes() const
{
    QString text;
    const auto add = [&text](const QString& line) {
        text += line;
        text += QLatin1String("\r\n");
    };
    for (const QString& line : head_)
        add(line);
    for (const Section& s : sections_) {
        add(s.header);
        for (const QString& line : s.lines)
            add(line);
    }
    return text.toUtf8();
}

bool Ini_File::Save(const QString& path, QString* why) const
{
    if (!writable_) {
        if (why)
            *why = QStringLiteral("the file there could not be read, and is left as it is");
        return false;
    }
    return Write_File_Atomically(path, Bytes(), why);
}

QString Read_Ini_Value(const QString& section, const QString& key, const QString& file, const QString& default_value)
{
    Ini_File ini;
    ini.Load(file);
    return ini.Read(section, key, default_value);
}

bool Write_Ini_Value(const QString& section, const QString& key, const QString& value, const QString& file)
{
    Ini_File ini;
    if (ini.Load(file) == Ini_File::Load_Result::Unreadable)
        return false;
    ini.Write(section, key, value);
    return ini.Save(file);
}

} // namespace qv
