// The shared-file library: the scan that rebuilds it from the shared folders,
// and the numbered entries other servents ask for by index.
#include "library/shared_files.h"

#include "library/canonical_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace qv {

namespace {

// The library holds files whose size fits a 32-bit signed number.
constexpr double Largest_Shared_Size = 2147483647.0;
// The progress label is refreshed after this many taken files, and at the end.
constexpr int Progress_Every = 256;

// Upper-cased text; names and paths are mostly plain ASCII, which is done
// here directly, far quicker than the full Unicode mapping.
bool Is_Ascii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

void Upper_Ascii(QStringView text, char16_t* to)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        *to++ = (u >= u'a' && u <= u'z') ? char16_t(u - (u'a' - u'A')) : u;
    }
}

// Beyond ASCII a text is compared in its canonical form (accents left out,
// case folded), upper-cased like the rest.
QString Search_Form(const QString& text)
{
    return Canonical_Text(text).toUpper();
}

QString Upper(const QString& text)
{
    if (!Is_Ascii(text))
        return text.toUpper();
    QString out(text.size(), Qt::Uninitialized);
    Upper_Ascii(text, reinterpret_cast<char16_t*>(out.data()));
    return out;
}

// Texts are stored in blocks of this many characters (longer ones get their own).
constexpr qsizetype Upper_Block = 1 << 16;

// The path with every link and "." or ".." resolved; empty (errno set) when it cannot be.
QByteArray Resolved(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray out(real);
    std::free(real);
    return out;
}

// Whether path is folder or lies below it, compared whole component by component.
bool Is_Within(const QByteArray& path, const QByteArray& folder)
{
    if (folder == "/")
        return path.startsWith('/');
    return path.startsWith(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

QString Files_Scanned(int32_t count)
{
    return QStringLiteral("Files scanned: ") + QString::number(count);
}

} // namespace

struct Shared_Files::Walk {
    const Scan_Options& options;
    // Device and inode of every folder from the top entry down to the one
    // being walked: a linked sub-folder that leads back to one of them would
    // make the walk endless, and its files are being scanned already.
    std::vector<std::pair<dev_t, ino_t>> chain;
    int since_progress = 0;
    // The shared folders as the system resolves them: a link is followed
    // only when where it leads lies in one of them.
    std::vector<QByteArray> roots;
    // The private folders, resolved, and their devices and inodes: never walked.
    std::vector<QByteArray> private_paths;
    std::vector<std::pair<dev_t, ino_t>> private_ids;
    // Folders reached through links: each is walked once a scan.
    std::set<std::pair<dev_t, ino_t>> linked;

    void Error(const QString& path, const QString& description) const
    {
        if (options.error)
            options.error(QStringLiteral("Error scanning ") + path + u' ' + description);
    }
    void Progress(int32_t count) const
    {
        if (options.progress)
            options.progress(Files_Scanned(count));
    }

    // Whether a resolved link target may be offered: inside a shared folder,
    // outside the settings folder, and (unless hidden entries are shared)
    // through no hidden folder below the shared one.
    bool Allowed_Target(const QByteArray& target) const
    {
        for (const QByteArray& p : private_paths)
            if (Is_Within(target, p))
                return false;
        for (const QByteArray& root : roots) {
            if (!Is_Within(target, root))
                continue;
            if (options.include_hidden)
                return true;
            const qsizetype from = root == "/" ? 0 : root.size();
            if (target.indexOf("/.", from) < 0)
                return true;
        }
        return false;
    }
};

void Shared_Files::Scan_Files(const Scan_Options& options)
{
    const QString folders = options.folders;
    Clear_Shared_Files();
    Walk walk{options, {}, 0, {}, {}, {}, {}};
    walk.Progress(Count());
    if (folders.isEmpty())
        return;
    Share_Extensions = options.extensions.split(u';');

    for (const QString& folder : options.private_folders) {
        struct stat st {};
        const QByteArray real = folder.isEmpty() ? QByteArray() : Resolved(QFile::encodeName(folder));
        if (!real.isEmpty() && ::stat(real.constData(), &st) == 0) {
            walk.private_paths.push_back(real);
            walk.private_ids.push_back({st.st_dev, st.st_ino});
        }
    }

    // Each folder is walked under its resolved path, so the paths the
    // library serves hold no link.
    struct Top {
        QString entry;
        QByteArray real; // empty when the folder cannot be scanned
        int why;
    };
    std::vector<Top> tops;
    for (const QString& entry : folders.split(u';')) {
        // A stray ";" names no folder; reading it as one would share the
        // working folder of the process.
        if (entry.isEmpty())
            continue;
        struct stat st {};
        int why = 0;
        const QByteArray encoded = QFile::encodeName(entry);
        QByteArray real;
        if (::stat(encoded.constData(), &st) != 0)
            why = errno;
        else if (!S_ISDIR(st.st_mode))
            why = ENOTDIR;
        else if ((real = Resolved(encoded)).isEmpty())
            why = errno;
        else
            walk.roots.push_back(real);
        tops.push_back({entry, real, why});
    }
    for (const Top& top : tops) {
        if (top.real.isEmpty())
            walk.Error(top.entry, QString::fromLocal8Bit(std::strerror(top.why)));
        else
            Scan_Folder(QFile::decodeName(top.real), walk);
    }
    walk.Progress(Count());
}

void Shared_Files::Scan_Folder(const QString& path, Walk& walk)
{
    // The folder's lists of sub-folders and files, both read before anything
    // in it is added: a folder that cannot be listed adds nothing. The sizes
    // of the files taken are read while the folder is open, relative to it.
    const QByteArray encoded = QFile::encodeName(path);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) {
        walk.Error(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) != 0) {
        walk.Error(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::closedir(dir);
        return;
    }
    const std::pair<dev_t, ino_t> self{st.st_dev, st.st_ino};
    bool skip = false;
    for (const auto& above : walk.chain)
        skip = skip || above == self;
    for (const auto& other : walk.private_ids)
        skip = skip || other == self;
    if (skip) {
        ::closedir(dir);
        return;
    }

    struct Taken {
        QString name;
        double size;
        QString path; // the resolved path of a file reached through a link; empty for the others
    };
    QStringList sub_folders;
    std::vector<Taken> files;
    const bool all = walk.options.scan_all;
    const bool hidden = walk.options.include_hidden;
    int failure = 0;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            failure = errno;
            break;
        }
        const char* raw = e->d_name;
        if (raw[0] == '.' && (!hidden || raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        unsigned char type = e->d_type;
        bool have_stat = false;
        if (type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            have_stat = true;
            type = S_ISLNK(st.st_mode)   ? DT_LNK
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
        }
        if (type == DT_LNK) {
            // A link is resolved once and counts as what it leads to, when
            // that lies in a shared folder; one that leads out or nowhere is
            // passed over.
            const QByteArray target = Resolved(encoded + '/' + raw);
            if (target.isEmpty() || !walk.Allowed_Target(target) || ::stat(target.constData(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                // One that leads back up is being walked already; other
                // folders are walked through one link at most.
                const std::pair<dev_t, ino_t> to{st.st_dev, st.st_ino};
                if (to == self || std::find(walk.chain.begin(), walk.chain.end(), to) != walk.chain.end())
                    continue;
                if (walk.linked.insert(to).second)
                    sub_folders.append(QFile::decodeName(target));
                continue;
            }
            const char* target_name = target.constData() + target.lastIndexOf('/') + 1;
            if (!S_ISREG(st.st_mode) || Is_Never_Shared(raw) || Is_Never_Shared(target_name))
                continue;
            QString name = QFile::decodeName(raw);
            if (!all && !Is_Shared_Extension(name))
                continue;
            files.push_back({std::move(name), double(st.st_size), QFile::decodeName(target)});
            continue;
        }
        if (type == DT_DIR) {
            sub_folders.append(path + u'/' + QFile::decodeName(raw));
            continue;
        }
        if (type != DT_REG || Is_Never_Shared(raw))
            continue;
        QString name = QFile::decodeName(raw);
        if (!all && !Is_Shared_Extension(name))
            continue;
        // A file whose size cannot be read is skipped without a message.
        if (!have_stat && ::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        files.push_back({std::move(name), double(st.st_size), {}});
    }
    ::closedir(dir);
    if (failure) {
        walk.Error(path, QString::fromLocal8Bit(std::strerror(failure)));
        return;
    }

    // Sub-folders first, so files in deeper folders get the lower identifiers.
    walk.chain.push_back(self);
    for (const QString& sub : sub_folders)
        Scan_Folder(sub, walk);
    walk.chain.pop_back();

    const QString folder = path + u'/';
    const QString upper_folder = Is_Ascii(folder) ? Upper(folder) : Search_Form(folder);
    for (const Taken& f : files) {
        if (f.size <= Largest_Shared_Size) {
            if (f.path.isEmpty())
                Add_Entry(f.name, folder + f.name, upper_folder, f.size);
            else
                Add_Entry(f.name, f.path, {}, f.size);
            Total_Files_Size += f.size;
        }
        if (++walk.since_progress >= Progress_Every) {
            walk.since_progress = 0;
            walk.Progress(Count());
        }
    }
}

bool Shared_Files::Is_Never_Shared(const char* name)
{
    const size_t n = std::strlen(name);
    constexpr size_t Part = 5; // ".part"
    if (n >= Part && ::strncasecmp(name + n - Part, ".part", Part) == 0)
        return true;
    constexpr char Own[] = "quorvane.";
    constexpr size_t Own_Size = sizeof Own - 1;
    if (std::strncmp(name, Own, Own_Size) != 0)
        return false;
    // The settings, state, lock and hash files, and the temporary copies
    // made beside them while they are written ("quorvane.ini.XXXXXX").
    for (const char* kind : {"ini", "net", "lock", "hashes"}) {
        const size_t k = std::strlen(kind);
        if (n >= Own_Size + k && std::strncmp(name + Own_Size, kind, k) == 0) {
            const char after = name[Own_Size + k];
            if (after == 0 || after == '.' || after == '~')
                return true;
        }
    }
    return false;
}

bool Shared_Files::Is_Shared_Extension(const QString& name) const
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    // Entries are compared upper-cased and untrimmed: " mp3" matches nothing,
    // and an empty entry matches a name that ends in ".".
    if (extensions_source_ != Share_Extensions) {
        extensions_source_ = Share_Extensions;
        extensions_upper_.clear();
        for (const QString& e : Share_Extensions)
            extensions_upper_.insert(Upper(e).toStdU16String());
    }
    const QStringView extension = QStringView(name).mid(dot + 1);
    std::u16string upper(size_t(extension.size()), u'\0');
    if (Is_Ascii(extension))
        Upper_Ascii(extension, upper.data());
    else
        upper = extension.toString().toUpper().toStdU16String();
    return extensions_upper_.count(upper) != 0;
}

Shared_File& Shared_Files::Add_Shared_File(const QString& name, const QString& path, double size)
{
    return Add_Entry(name, path, {}, size);
}

Shared_File& Shared_Files::Add_Entry(const QString& name, const QString& path, QStringView upper_folder, double size)
{
    ++Last_File_ID;
    auto f = std::make_unique<Shared_File>();
    f->ID = QString::number(Last_File_ID);
    f->File_Name = name;
    f->File_Path = path;
    f->File_Size = size;
    f->Upper_Name = upper_names_.Add({}, name);
    f->Upper_Path = upper_folder.isNull() ? upper_paths_.Add({}, path) : upper_paths_.Add(upper_folder, name);
    keys_.push_back({f->Upper_Name, f->Upper_Path});
    Shared_File& added = *f;
    list_.push_back(std::move(f));
    return added;
}

void Shared_Files::Clear_Shared_Files()
{
    while (!list_.empty())
        list_.pop_back();
    keys_.clear();
    upper_names_.Clear();
    upper_paths_.Clear();
    Total_Files_Size = 0;
    Last_File_ID = 0;
}

QStringView Shared_Files::Upper_Store::Add(QStringView upper_prefix, const QString& text)
{
    QString unusual; // the text upper-cased by the full mapping, when it is not ASCII
    const bool ascii = Is_Ascii(text);
    if (!ascii)
        unusual = Search_Form(text);
    const qsizetype n = upper_prefix.size() + (ascii ? text.size() : unusual.size());
    if (blocks_.empty() || used_ + n > size_) {
        size_ = std::max(Upper_Block, n);
        blocks_.push_back(std::make_unique<char16_t[]>(size_t(size_)));
        used_ = 0;
    }
    char16_t* at = blocks_.back().get() + used_;
    std::copy(upper_prefix.utf16(), upper_prefix.utf16() + upper_prefix.size(), at);
    char16_t* rest = at + upper_prefix.size();
    if (ascii)
        Upper_Ascii(text, rest);
    else
        std::copy(unusual.utf16(), unusual.utf16() + unusual.size(), rest);
    used_ += n;
    return QStringView(at, n);
}

void Shared_Files::Upper_Store::Clear()
{
    blocks_.clear();
    used_ = size_ = 0;
}

const Shared_File* Shared_Files::Item(const QString& id) const
{
    // The entry keyed n sits at position n: identifiers run 1 to N in order.
    bool ok = false;
    const qlonglong n = id.toLongLong(&ok);
    if (!ok || n < 1 || n > qlonglong(list_.size()))
        return nullptr;
    const Shared_File* f = list_[size_t(n - 1)].get();
    return f->ID == id ? f : nullptr;
}

const Shared_File* Shared_Files::Item(int position) const
{
    if (position < 1 || size_t(position) > list_.size())
        return nullptr;
    return list_[size_t(position) - 1].get();
}

} // namespace qv
