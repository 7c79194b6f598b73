#include "connections/sockets.h"

#include "engine/servent.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {
// A close that keeps failing is retried this many times, then the record is
// released anyway.
constexpr int Close_Tries = 10;

QString Bool_Text(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

Sockets::Sockets(Servent& servent, int index) : Sock_Index(index), S(servent)
{
}

Sockets::~Sockets()
{
    Current = QStringLiteral("Class_Terminate");
}

bool Sockets::Open_Trans_File(const QString& path, bool write, bool create_new)
{
    Close_Trans_File();
    Transfer.Trans_File_Error.clear();
    // Looked at first without opening it, and never opened when a FIFO: one
    // put in a file's place would hold open() (and the whole servent) until
    // somebody wrote to it. Downloads open read-write without truncation: an
    // existing file keeps its bytes; they never write through a link or into
    // anything but a plain file.
    struct stat st = {};
    const QByteArray local = QFile::encodeName(path);
    if ((write ? ::lstat(local.constData(), &st) : ::stat(local.constData(), &st)) == 0) {
        if (S_ISDIR(st.st_mode)) {
            Transfer.Trans_File_Error = QString::fromLocal8Bit(std::strerror(EISDIR));
            return false;
        }
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (write && !S_ISREG(st.st_mode))) {
            Transfer.Trans_File_Error = QStringLiteral("Not a regular file");
            return false;
        }
    }
    auto f = std::make_unique<QFile>(path);
    if (write) {
        const QIODevice::OpenMode mode =
            QIODevice::ReadWrite | QIODevice::Unbuffered | (create_new ? QIODevice::NewOnly : QIODevice::ExistingOnly);
        if (!f->open(mode)) {
            Transfer.Trans_File_Error = f->errorString();
            return false;
        }
    } else {
        // A file is served by the path the scan found, which holds no link:
        // one put in the file's place since then is refused, not followed.
        const int fd = ::open(local.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            Transfer.Trans_File_Error =
                errno == ELOOP ? QStringLiteral("Not a regular file") : QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            !f->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            Transfer.Trans_File_Error = QStringLiteral("Not a regular file");
            return false;
        }
    }
    Transfer.Trans_File = std::move(f);
    Transfer.Trans_File_Number = S.connections().Take_File_Number();
    return true;
}

void Sockets::Close_Trans_File()
{
    if (Transfer.Trans_File) {
        Transfer.Trans_File->close();
        Transfer.Trans_File.reset();
    }
}

void Sockets::Kill_Me()
{
    Current = QStringLiteral("Kill_Me");
    Sock_State = false;
    S.connections().Remove_Peer_Slot(Sock_Index);
    S.uploads().Forget_Held(Sock_Index);
    Close_Trans_File();
    Negotiated = false;
    // The close is retried a bounded number of times; the record is released
    // whatever the socket answers, and a socket still connecting is dropped too.
    for (int tries = 0; tries < Close_Tries && S.Socks.Is_Connected(Sock_Index); ++tries) {
        if (S.Socks.Disconnect(Sock_Index) == 0)
            break;
    }
    S.Socks.Disconnect(Sock_Index);
    Connection_Type = Type_Outgoing;
    Packets_Dropped = Packets_Received = Packets_Sent = TotalSent = 0;
    Transfer.Trans_File_Size = 0;
    Transfer.Trans_File_Number = 0;
    Transfer.Trans_File_ID = 0;
    Transfer.Trans_Start = 0;
    Transfer.Trans_End = 0;
    Transfer.Keep_Alive = false;
    Transfer.Trans_ClientID.clear();
    Transfer.Trans_FileName = QStringLiteral("0");
    Transfer.Giv_Line.clear();
    Transfer.Push_Target = {};
    Transfer.Download_Stage = 0;
    Transfer.Compare_Until = 0;
    Transfer.Chunks.reset();
    if (Link06.Counted_In)
        --S.connections().Ultrapeers_In;
    Link06 = {};
    Byters.clear();
    Buffer_Contains_Bytes = false;
    In_Use = false;
}

qint64 Sockets::Num_Buffed() const
{
    return Buffer_Contains_Bytes ? Byters.size() : 0;
}

QString Sockets::Status_String() const
{
    const QString sep = QStringLiteral("\r\n      ");
    return QStringLiteral(" Buffered Bytes: ") + QString::number(Num_Buffed()) + sep +
           QStringLiteral(" Buffer Active:") + Bool_Text(Buffer_Active) + sep +
           QStringLiteral(" Buffer Contains Bytes:") + Bool_Text(Buffer_Contains_Bytes) + sep;
}

} // namespace qv
