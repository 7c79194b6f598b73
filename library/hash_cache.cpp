#include "library/hash_cache.h"

#include "core/private_files.h"
#include "library/base32.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace qv {

namespace {

constexpr char Hex_Digits[] = "0123456789ABCDEF";

bool Needs_Escape(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '%';
}

int Hex_Value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A whole decimal number of at most 18 digits (no sign, no blanks).
std::optional<qint64> Read_Count(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The next field of line up to a blank; the line keeps what follows the blank.
QByteArrayView Take_Field(QByteArrayView& line)
{
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0) {
        const QByteArrayView field = line;
        line = {};
        return field;
    }
    const QByteArrayView field = line.first(blank);
    line = line.sliced(blank + 1);
    return field;
}

struct Line_Entry {
    QString path;
    Hash_Cache::Entry entry;
};

std::optional<Line_Entry> Read_Line(QByteArrayView line)
{
    const auto raw = Base32_Decode(Take_Field(line));
    const auto sha1 = raw ? Sha1_Digest::From_Bytes(*raw) : std::nullopt;
    const auto size = Read_Count(Take_Field(line));
    const auto mtime = Read_Count(Take_Field(line));
    const auto path = Unescape_Path(line);
    if (!sha1 || !size || !mtime || !path || path->isEmpty())
        return std::nullopt;
    return Line_Entry{*path, {{*size, *mtime}, *sha1}};
}

} // namespace

QByteArray Escape_Path(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (Needs_Escape(u)) {
            out.append('%');
            out.append(Hex_Digits[u >> 4]);
            out.append(Hex_Digits[u & 15]);
        } else {
            out.append(c);
        }
    }
    return out;
}

std::optional<QString> Unescape_Path(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '%') {
            if (Needs_Escape(c))
                return std::nullopt;
            bytes.append(char(c));
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = Hex_Value(text[i + 1]);
        const int lo = Hex_Value(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    // A byte order mark at the start is a character of the path, not a mark.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString path = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return path;
}

Hash_Cache::Load_Result Hash_Cache::Load(const QString& file)
{
    Read_Text({});
    QFile f(file);
    if (!f.exists())
        return Load_Result::Absent;
    if (f.size() > Max_File_Size || !f.open(QIODevice::ReadOnly))
        return Load_Result::Unreadable;
    Read_Text(f.readAll());
    return Load_Result::Loaded;
}

void Hash_Cache::Read_Text(QByteArrayView text)
{
    by_path_.clear();
    by_sha1_.clear();
    bad_lines_ = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const auto e = line.size() <= Max_Line ? Read_Line(line) : std::nullopt;
        if (!e) {
            ++bad_lines_;
            continue;
        }
        Update(e->path, e->entry.stamp, e->entry.sha1);
    }
    modified_ = false;
}

QByteArray Hash_Cache::Text() const
{
    QStringList paths = by_path_.keys();
    std::sort(paths.begin(), paths.end());
    QByteArray text;
    text.reserve(paths.size() * 100);
    for (const QString& p : paths) {
        const Entry& e = by_path_[p];
        text += Base32_Encode(e.sha1.To_Bytes());
        text += ' ' + QByteArray::number(e.stamp.size) + ' ' + QByteArray::number(e.stamp.mtime_ms) + ' ';
        text += Escape_Path(p);
        text += '\n';
    }
    return text;
}

bool Hash_Cache::Save(const QString& file) const
{
    if (!Write_File_Atomically(file, Text()))
        return false;
    modified_ = false;
    return true;
}

std::optional<Sha1_Digest> Hash_Cache::Find(const QString& path, const File_Stamp& stamp) const
{
    const auto it = by_path_.constFind(path);
    if (it == by_path_.cend() || it->stamp != stamp)
        return std::nullopt;
    return it->sha1;
}

const Hash_Cache::Entry* Hash_Cache::Entry_For(const QString& path) const
{
    const auto it = by_path_.constFind(path);
    return it == by_path_.cend() ? nullptr : &*it;
}

QStringList Hash_Cache::Paths_For(const Sha1_Digest& sha1) const
{
    QStringList paths = by_sha1_.values(sha1);
    std::sort(paths.begin(), paths.end());
    return paths;
}

void Hash_Cache::Update(const QString& path, const File_Stamp& stamp, const Sha1_Digest& sha1)
{
    Remove(path);
    by_path_.insert(path, Entry{stamp, sha1});
    by_sha1_.insert(sha1, path);
    modified_ = true;
}

bool Hash_Cache::Remove(const QString& path)
{
    const auto it = by_path_.find(path);
    if (it == by_path_.end())
        return false;
    by_sha1_.remove(it->sha1, path);
    by_path_.erase(it);
    modified_ = true;
    return true;
}

} // namespace qv
