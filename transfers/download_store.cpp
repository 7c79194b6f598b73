// Where each download's bytes go: the choice of a free name, the partial
// file, its rename once complete, and the slot that carries the download.
#include "core/safe_file_name.h"
#include "engine/servent.h"
#include "transfers/format.h"

#include <QFile>
#include <QFileInfo>

namespace qv {

namespace {

// More numbered names than this are not tried; the last one is used.
constexpr int Max_Numbered = 100000;

// A final name leaves room for the partial file's suffix.
constexpr int Max_Final_Name_Bytes = Max_File_Name_Bytes - 5;
static_assert(sizeof(Part_Suffix) / sizeof(Part_Suffix[0]) - 1 == 5);

// The wanted name, or its numbered form, made safe and short enough that
// the number is never what the cut takes.
QString Candidate_Name(const QString& wanted, int n)
{
    if (n == 0)
        return Safe_File_Name(wanted, Max_Final_Name_Bytes);
    const int number_bytes = int(QString::number(n).size()) + 3; // " (n)"
    return Numbered_Name(Safe_File_Name(wanted, Max_Final_Name_Bytes - number_bytes), n);
}

} // namespace

QString Numbered_Name(const QString& name, int n)
{
    const QString number = QStringLiteral(" (") + QString::number(n) + u')';
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) + number + name.mid(dot) : name + number;
}

bool Is_Part_Name(const QString& name)
{
    const QString suffix = QString::fromUtf16(Part_Suffix);
    return name.size() > suffix.size() && name.endsWith(suffix) && Is_Safe_File_Name(name);
}

QString Download_Store::Download_Folder() const
{
    // No folder, no download: an empty folder must not become the file
    // system's root.
    QString folder = S.C.Save_Path;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString Download_Store::Local_File_Path(const QString& D_File_Name) const
{
    const QString folder = Download_Folder();
    if (folder.isEmpty())
        return {};
    return folder + Safe_File_Name(D_File_Name, Max_Final_Name_Bytes);
}

QString Download_Store::Free_Name(const QString& wanted, const QString& owner) const
{
    const QString folder = Download_Folder();
    const auto taken = [&](const QString& name) {
        if (QFileInfo::exists(folder + name) || QFileInfo::exists(folder + name + QString::fromUtf16(Part_Suffix)))
            return true;
        for (auto it = Download_Files.cbegin(); it != Download_Files.cend(); ++it)
            if (it.key() != owner && it->final_name == name)
                return true;
        return false;
    };
    QString name = Candidate_Name(wanted, 0);
    for (int n = 1; n <= Max_Numbered && taken(name); ++n)
        name = Candidate_Name(wanted, n);
    return name;
}

Download_File& Download_Store::Claim_Download_File(const QString& D_File_Name, const QByteArray& sha1)
{
    auto it = Download_Files.find(D_File_Name);
    // What was learnt of the source of this content holds for a new file of it too.
    const bool same_content = it != Download_Files.end() && it->sha1 == sha1;
    // A download keeps its file once bytes of it are there, and one saved by
    // an older version resumes into its file as before; bytes of another
    // content are left where they are. A name chosen free whose file
    // another program made meanwhile is chosen again.
    const bool part_there = it != Download_Files.end() && QFileInfo::exists(Download_Folder() + it->part);
    if (it != Download_Files.end() && !it->part.isEmpty() && !(it->to_create && part_there) &&
        (it->Unsuffixed() || part_there || Download_Folder().isEmpty())) {
        const bool other_content = it->sha1 != sha1 && QFileInfo(Download_Folder() + it->part).size() > 0;
        if (!other_content)
            return *it;
    }
    const QString path = Local_File_Path(D_File_Name);
    const QString final_name = Free_Name(path.mid(Download_Folder().size()), D_File_Name);
    Download_File& f = Download_Files[D_File_Name];
    f.final_name = final_name;
    f.part = final_name + QString::fromUtf16(Part_Suffix);
    f.to_create = true;
    if (!same_content) {
        f.sha1 = sha1;
        f.by_index = false;
        f.total = -1;
    }
    return f;
}

QString Download_Store::Part_Path(const QString& D_File_Name) const
{
    const auto it = Download_Files.constFind(D_File_Name);
    if (it == Download_Files.cend() || it->part.isEmpty() || Download_Folder().isEmpty())
        return Local_File_Path(D_File_Name);
    return Download_Folder() + it->part;
}

QString Download_Store::Download_Path(const QString& D_File_Name) const
{
    const auto it = Download_Files.constFind(D_File_Name);
    if (it != Download_Files.cend() && !it->final_name.isEmpty() && !Download_Folder().isEmpty() &&
        QFileInfo::exists(Download_Folder() + it->final_name))
        return Download_Folder() + it->final_name;
    return Part_Path(D_File_Name);
}

bool Download_Store::Finish_Download_File(const QString& D_File_Name, QString* why)
{
    const auto it = Download_Files.find(D_File_Name);
    if (it == Download_Files.end() || it->Unsuffixed())
        return true;
    // A file that took the final name meanwhile keeps it; this one gets the
    // next free name.
    const QString folder = Download_Folder();
    if (QFileInfo::exists(folder + it->final_name))
        it->final_name = Free_Name(it->final_name, D_File_Name);
    QFile part(folder + it->part);
    if (part.rename(folder + it->final_name))
        return true;
    *why = part.errorString();
    return false;
}

void Download_Store::Forget_Download_File(const QString& D_File_Name)
{
    const Downloads& d = S.downloads();
    if (!d.lv_Download.Contains(D_File_Name) && !d.lv_Download_Queue.Contains(D_File_Name))
        Download_Files.remove(D_File_Name);
}

void Download_Store::Set_Download_Slot(const QString& D_File_Name, int slot)
{
    S.downloads().lv_Download.Set_Sub(D_File_Name, Col_Socket, slot >= 0 ? QString::number(slot) : QString());
    if (const auto it = Download_Files.find(D_File_Name); it != Download_Files.end())
        it->slot = slot;
}

int Download_Store::Download_Slot(const QString& D_File_Name) const
{
    const auto it = Download_Files.constFind(D_File_Name);
    return it == Download_Files.cend() ? -1 : it->slot;
}

} // namespace qv
