// The shared-file library: the scan that rebuilds it from the shared folders,
// and the numbered entries other servents ask for by index.
#include "library/shared_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace qv {

namespace fs = std::filesystem;

namespace {

// The library holds files whose size fits a 32-bit signed number.
constexpr double Largest_Shared_Size = 2147483647.0;
// The progress label is refreshed after this many taken files, and at the end.
constexpr int Progress_Every = 256;

fs::path To_Path(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString From_Native(const std::string& bytes, size_t from = 0)
{
    return QFile::decodeName(QByteArray(bytes.data() + from, qsizetype(bytes.size() - from)));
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
};

void Shared_Files::Scan_Files(const Scan_Options& options)
{
    const QString folders = options.folders;
    Clear_Shared_Files();
    Walk walk{options, {}, 0};
    walk.Progress(Count());
    if (folders.isEmpty())
        return;
    Share_Extensions = options.extensions.split(u';');

    for (const QString& entry : folders.split(u';')) {
        // A stray ";" names no folder; reading it as one would share the
        // working folder of the process.
        if (entry.isEmpty())
            continue;
        std::error_code ec;
        const fs::file_status st = fs::status(To_Path(entry), ec);
        if (ec || !fs::is_directory(st)) {
            const std::error_code why = ec ? ec : std::make_error_code(std::errc::not_a_directory);
            walk.Error(entry, QString::fromLocal8Bit(why.message()));
            continue;
        }
        Scan_Folder(QDir::cleanPath(QFileInfo(entry).absoluteFilePath()), walk);
    }
    walk.Progress(Count());
}

void Shared_Files::Scan_Folder(const QString& path, Walk& walk)
{
    const fs::path folder = To_Path(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        walk.Error(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    const std::pair<dev_t, ino_t> self{st.st_dev, st.st_ino};
    for (const auto& above : walk.chain)
        if (above == self)
            return;

    // The folder's lists of sub-folders and files, both read before anything
    // in it is added: a folder that cannot be listed adds nothing.
    std::vector<fs::path> sub_folders;
    std::vector<fs::directory_entry> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    const fs::directory_iterator end;
    while (!ec && it != end) {
        const fs::directory_entry& e = *it;
        std::error_code type_ec;
        if (e.is_directory(type_ec))
            sub_folders.push_back(e.path());
        else if (e.is_regular_file(type_ec))
            files.push_back(e);
        it.increment(ec);
    }
    if (ec) {
        walk.Error(path, QString::fromLocal8Bit(ec.message()));
        return;
    }

    // Sub-folders first, so files in deeper folders get the lower identifiers.
    walk.chain.push_back(self);
    for (const fs::path& sub : sub_folders)
        Scan_Folder(From_Native(sub.native()), walk);
    walk.chain.pop_back();

    const bool all = walk.options.scan_all;
    for (const fs::directory_entry& e : files) {
        const std::string& native = e.path().native();
        const size_t name_at = native.rfind('/') + 1; // npos + 1 == 0
        if (!all) {
            const size_t dot = native.rfind('.');
            if (dot == std::string::npos || dot < name_at)
                continue;
            if (!Is_Shared_Extension_Text(From_Native(native, dot + 1)))
                continue;
        }
        // A file whose size cannot be read is skipped without a message.
        std::error_code size_ec;
        const uintmax_t size = e.file_size(size_ec);
        if (!size_ec && double(size) <= Largest_Shared_Size) {
            const QString full = From_Native(native);
            Add_Shared_File(full.mid(full.lastIndexOf(u'/') + 1), full, double(size));
            Total_Files_Size += double(size);
        }
        if (++walk.since_progress >= Progress_Every) {
            walk.since_progress = 0;
            walk.Progress(Count());
        }
    }
}

bool Shared_Files::Is_Shared_Extension(const QString& name) const
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    return Is_Shared_Extension_Text(name.mid(dot + 1));
}

bool Shared_Files::Is_Shared_Extension_Text(const QString& extension) const
{
    // Entries are compared upper-cased and untrimmed: " mp3" matches nothing,
    // and an empty entry matches a name that ends in ".".
    if (extensions_source_ != Share_Extensions) {
        extensions_source_ = Share_Extensions;
        extensions_upper_.clear();
        for (const QString& e : Share_Extensions)
            extensions_upper_.insert(e.toUpper());
    }
    return extensions_upper_.contains(extension.toUpper());
}

Shared_File& Shared_Files::Add_Shared_File(const QString& name, const QString& path, double size)
{
    ++Last_File_ID;
    auto f = std::make_unique<Shared_File>();
    f->ID = QString::number(Last_File_ID);
    f->File_Name = name;
    f->File_Path = path;
    f->File_Size = size;
    f->Upper_Name = name.toUpper();
    f->Upper_Path = path.toUpper();
    Shared_File& added = *f;
    by_id_.insert(added.ID, &added);
    list_.push_back(std::move(f));
    return added;
}

void Shared_Files::Clear_Shared_Files()
{
    by_id_.clear();
    while (!list_.empty())
        list_.pop_back();
    Total_Files_Size = 0;
    Last_File_ID = 0;
}

const Shared_File* Shared_Files::Item(const QString& id) const
{
    return by_id_.value(id, nullptr);
}

const Shared_File* Shared_Files::Item(int position) const
{
    if (position < 1 || size_t(position) > list_.size())
        return nullptr;
    return list_[size_t(position) - 1].get();
}

} // namespace qv
