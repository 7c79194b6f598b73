#include "core/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

QString System_Words(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool Failed(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

bool Write_File_Atomically(const QString& path, const QByteArray& bytes, QString* why)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return Failed(why, f.errorString());
    // The new file may copy the old one's mode; it is the owner's alone
    // before anything is written into it.
    if (::fchmod(f.handle(), S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        f.cancelWriting();
        return Failed(why, System_Words(error));
    }
    // A write that stops short (the disk filled up) says why only when the
    // rest is tried again.
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const QString error = f.errorString();
            f.cancelWriting();
            return Failed(why, error);
        }
        done += n;
    }
    if (!f.flush()) {
        const QString error = f.errorString();
        f.cancelWriting();
        return Failed(why, error);
    }
    // The new file's bytes reach the disk before it takes the old file's name.
    if (::fsync(f.handle()) != 0) {
        const int error = errno;
        f.cancelWriting();
        return Failed(why, System_Words(error));
    }
    if (!f.commit())
        return Failed(why, f.errorString());
    return true;
}

bool Make_Private_Folder(const QString& path, QString* why)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The parents first: the shortest missing one is made first.
    QStringList missing;
    for (QString p = clean; !p.isEmpty() && !QFileInfo::exists(p); p = QFileInfo(p).path()) {
        missing.prepend(p);
        if (QFileInfo(p).path() == p)
            break;
    }
    for (const QString& p : missing)
        if (::mkdir(QFile::encodeName(p).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return Failed(why, System_Words(errno));
    if (!QFileInfo(clean).isDir())
        return Failed(why, System_Words(ENOTDIR));
    return true;
}

} // namespace qv
