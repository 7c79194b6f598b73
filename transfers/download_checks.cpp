// Two waits of a download that hold no slot: a busy source is asked again
// once the time it named has come, and a whole download of a file its hit
// named by content has its SHA-1 computed, on a thread of its own, before it
// takes its final name.
#include "engine/servent.h"
#include "library/base32.h"
#include "library/hasher.h"
#include "transfers/format.h"

#include <QDateTime>
#include <QFile>
#include <QThread>
#include <algorithm>

namespace qv {

namespace {

constexpr int Retry_Look_Ms = 1000;
const QString Verifying = QStringLiteral("Verifying SHA-1");

} // namespace

Downloads::Downloads(Servent& s) : S(s)
{
    tmr_Retry.setInterval(Retry_Look_Ms);
    QObject::connect(&tmr_Retry, &QTimer::timeout, [this] { Retry_Waiting_Downloads(); });
    QObject::connect(&tmr_Deadline, &QTimer::timeout, [this] { Check_Deadlines(); });
}

Downloads::~Downloads()
{
    // A check still running gives up between two blocks; none outlives us.
    stopping_ = true;
    for (const std::unique_ptr<QThread>& t : verifiers_)
        t->wait();
}

void Downloads::Wait_For_Retry(const QString& D_File_Name, qint64 seconds)
{
    const auto file = S.downloads().store().Download_Files.find(D_File_Name);
    if (file == S.downloads().store().Download_Files.end())
        return;
    file->retry_at = S.Tick() + seconds * 1000;
    lv_Download.Set_Sub(D_File_Name, Col_Status,
                        seconds > 0
                            ? QStringLiteral("Waiting: busy, asking again at ") +
                                  QDateTime::currentDateTime().addSecs(seconds).toString(QStringLiteral("HH:mm:ss"))
                            : QStringLiteral("Waiting to ask again"));
    if (seconds == 0)
        QTimer::singleShot(0, &S, [this] { Retry_Waiting_Downloads(); });
    tmr_Retry.start();
    S.Changed();
}

void Downloads::Retry_Waiting_Downloads()
{
    // A pause holds the waiting downloads too: they are asked at the first look after it.
    if (paused_)
        return;
    const qint64 now = S.Tick();
    QStringList due;
    bool still_waiting = false;
    for (auto it = S.downloads().store().Download_Files.cbegin(); it != S.downloads().store().Download_Files.cend();
         ++it) {
        if (it->retry_at >= 0 && it->retry_at <= now)
            due.append(it.key());
        else if (it->retry_at >= 0)
            still_waiting = true;
    }
    if (!still_waiting)
        tmr_Retry.stop();
    for (const QString& name : due) {
        S.downloads().store().Download_Files[name].retry_at = -1;
        // A row removed or started meanwhile is not started again.
        const int row = lv_Download.Find(name);
        if (row == 0 || S.downloads().store().Download_Slot(name) >= 0)
            continue;
        Start_Download(name, lv_Download.Value(row), lv_Download.Sub(row, Col_Location), true);
    }
}

void Downloads::Verify_Download(const QString& D_File_Name)
{
    const QString path = S.downloads().store().Part_Path(D_File_Name);
    const std::optional<File_Stamp> stamp = Stamp_Of(path);
    std::unique_ptr<QThread> thread(QThread::create([this, path, stamp, name = D_File_Name] {
        const File_Hash hash = stamp ? Hash_File(path, *stamp, [this] { return !stopping_.load(); }) : File_Hash{};
        if (stopping_)
            return;
        QThread* self = QThread::currentThread();
        QMetaObject::invokeMethod(
            &S,
            [this, name, self, path, hash] {
                Download_Verified(name, self, path, int(hash.outcome), hash.sha1.To_Bytes());
            },
            Qt::QueuedConnection);
    }));
    thread->start();
    verifiers_.push_back(std::move(thread));
}

void Downloads::Download_Verified(const QString& D_File_Name, QThread* thread, const QString& path, int outcome,
                                  const QByteArray& sha1)
{
    const auto done = std::find_if(verifiers_.begin(), verifiers_.end(),
                                   [thread](const std::unique_ptr<QThread>& t) { return t.get() == thread; });
    if (done != verifiers_.end()) {
        (*done)->wait(); // it ends right after sending this
        verifiers_.erase(done);
    }
    // A row removed meanwhile, or started again, keeps its file as it is.
    const int row = lv_Download.Find(D_File_Name);
    const auto file = S.downloads().store().Download_Files.find(D_File_Name);
    if (row == 0 || lv_Download.Sub(row, Col_Status) != Verifying ||
        file == S.downloads().store().Download_Files.end() || S.downloads().store().Part_Path(D_File_Name) != path)
        return;

    if (Hash_Outcome(outcome) != Hash_Outcome::Hashed) {
        lv_Download.Set_Sub(row, Col_Status,
                            QStringLiteral("Error: the file could not be read again to check its hash"));
        Q_EMIT S.Download_Finished(D_File_Name, path, false);
        S.Changed();
        return;
    }
    if (Base32_Encode(sha1) != file->sha1) {
        // The bytes stay for the user to look at, under a name no finished
        // download takes; the download itself starts from nothing if resumed.
        const QString folder = S.downloads().store().Download_Folder();
        const QString damaged =
            S.downloads().store().Free_Name(file->final_name + QString::fromUtf16(Damaged_Suffix), D_File_Name);
        const QString kept = QFile::rename(path, folder + damaged) ? folder + damaged : path;
        lv_Download.Set_Sub(row, Col_Status, Damaged_Status);
        Q_EMIT S.Download_Finished(D_File_Name, kept, false);
        Try_Next_Source(D_File_Name);
        S.Changed();
        return;
    }
    QString why;
    if (!S.downloads().store().Finish_Download_File(D_File_Name, &why))
        lv_Download.Set_Sub(row, Col_Status, QStringLiteral("Error: ") + why);
    else if (S.C.chk_AutoClearDownload)
        lv_Download.Remove(D_File_Name);
    else
        lv_Download.Set_Sub(row, Col_Status, Verified_Status);
    const QString final_path = S.downloads().store().Download_Path(D_File_Name);
    if (why.isEmpty())
        S.downloads().store().Forget_Download_File(D_File_Name);
    Q_EMIT S.Download_Finished(D_File_Name, final_path, why.isEmpty());
    S.Changed();
}

bool Downloads::Try_Next_Source(const QString& D_File_Name)
{
    const auto file = S.downloads().store().Download_Files.find(D_File_Name);
    const int row = lv_Download.Find(D_File_Name);
    if (file == S.downloads().store().Download_Files.end() || row == 0 || file->more_sources.isEmpty())
        return false;
    lv_Download.Set_Sub(row, Col_Location, file->more_sources.takeFirst());
    file->by_index = false; // another servent may well know the content
    Wait_For_Retry(D_File_Name, 0);
    lv_Download.Set_Sub(row, Col_Status,
                        QStringLiteral("Trying another source (%1 more after it)").arg(file->more_sources.size()));
    return true;
}

} // namespace qv
