#include "app/single_instance.h"

#include "transfers/magnet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// One line a request: "show", or "magnet " and a link; the answer is "shown".
const QByteArray Show_Request = "show\n";
const QByteArray Magnet_Request = "magnet ";
const QByteArray Show_Answer = "shown\n";
constexpr qint64 Longest_Request = Max_Magnet_Length + 16;

QString Canonical(const QString& folder)
{
    const QString c = QFileInfo(folder).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : c;
}

// A folder only this user can enter: a real folder (not a link), owned by
// this user, with no rights for anyone else.
bool Is_Private_Folder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Where the sockets live: $XDG_RUNTIME_DIR when it is a private folder,
// else "run" in the settings folder, made 0700 when it is missing.
QString Socket_Folder(const QString& settings_folder)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && Is_Private_Folder(runtime))
        return runtime;
    const QString run = QDir(settings_folder).filePath(QStringLiteral("run"));
    ::mkdir(QFile::encodeName(run).constData(), 0700);
    return run;
}

// Whether the other end of a local socket runs as this user.
bool Same_User(qintptr descriptor)
{
    struct ucred cred {};
    socklen_t size = sizeof cred;
    return descriptor >= 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 &&
           size == sizeof cred && cred.uid == ::geteuid();
}

} // namespace

Single_Instance::Single_Instance(const QString& folder)
    : folder_(folder), lock_(QDir(folder).filePath(QStringLiteral("quorvane.lock")))
{
    // A lock is stale only when the process that wrote it is gone, however
    // long a copy has been running.
    lock_.setStaleLockTime(0);
}

Single_Instance::~Single_Instance() = default;

QString Single_Instance::Server_Name(const QString& folder)
{
    // Socket names are short; the hash keeps folders of any length apart.
    const QByteArray hash = QCryptographicHash::hash(Canonical(folder).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(Socket_Folder(folder)).filePath(QStringLiteral("quorvane-") + QString::fromLatin1(hash.left(24)));
}

Single_Instance::Outcome Single_Instance::Claim(const QString& magnet_link)
{
    const QString name = Server_Name(folder_);
    if (!lock_.tryLock(0)) {
        // A folder that cannot hold a lock file (read-only) cannot hold the
        // settings either: nothing would be written over, so the copy runs.
        if (lock_.error() != QLockFile::LockFailedError)
            return Outcome::First;
        QLocalSocket peer;
        if (!Is_Private_Folder(QFileInfo(name).path()))
            return Outcome::Refused;
        peer.connectToServer(name);
        if (!peer.waitForConnected(1000) || !Same_User(peer.socketDescriptor()))
            return Outcome::Refused;
        // A link holds no line break once percent-encoded; one that does is not sent.
        const QByteArray link = magnet_link.toUtf8();
        peer.write(link.isEmpty() || link.contains('\n') ? Show_Request : Magnet_Request + link + '\n');
        if (!peer.waitForBytesWritten(1000))
            return Outcome::Refused;
        QByteArray answer;
        while (answer.size() < Show_Answer.size() && peer.waitForReadyRead(1000))
            answer += peer.readAll();
        return answer.startsWith(Show_Answer) ? Outcome::Handed_On : Outcome::Refused;
    }
    // The lock file names this process and host: the owner's to read, like the other files.
    QFile::setPermissions(QDir(folder_).filePath(QStringLiteral("quorvane.lock")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The lock is ours, so a socket of that name is left from a copy that crashed.
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!Is_Private_Folder(QFileInfo(name).path())) {
        Listen_Error = QStringLiteral("the folder of ") + name + QStringLiteral(" is not private to this user");
        server_.reset();
        return Outcome::First;
    }
    if (!QLocalServer::removeServer(name) || !server_->listen(name)) {
        Listen_Error = name + QStringLiteral(": ") + server_->errorString();
        server_.reset();
        return Outcome::First;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (!Same_User(s->socketDescriptor())) {
                s->abort(); // another user's program: not one word is read
                s->deleteLater();
                continue;
            }
            connect(s, &QLocalSocket::readyRead, s, [this, s] {
                if (!s->canReadLine()) {
                    if (s->bytesAvailable() > Longest_Request)
                        s->disconnectFromServer(); // not ours to answer
                    return;
                }
                const QByteArray line = s->readLine(Longest_Request);
                if (line.startsWith(Magnet_Request)) {
                    const QString link = QString::fromUtf8(line.mid(Magnet_Request.size()).trimmed());
                    if (on_magnet_)
                        on_magnet_(link);
                    else
                        waiting_links_.push_back(link);
                } else if (line != Show_Request) {
                    s->disconnectFromServer();
                    return;
                }
                if (on_request)
                    on_request();
                s->write(Show_Answer);
                s->disconnectFromServer();
            });
        }
    });
    return Outcome::First;
}

void Single_Instance::Set_On_Magnet(std::function<void(const QString& magnet_link)> handler)
{
    on_magnet_ = std::move(handler);
    const QStringList waiting = std::exchange(waiting_links_, {});
    if (on_magnet_)
        for (const QString& link : waiting)
            on_magnet_(link);
}

} // namespace qv
