// The files a download writes: names from a peer or a link made safe before
// they reach the disk, a partial file made new (never a file that is there
// already), and a full disk that pauses the download instead of failing it.
#include "support/hand_source.h"
#include "support/servent_fixture.h"

#include "core/text_numbers.h"
#include "transfers/format.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

using namespace qv;
using namespace qv::test;

namespace {

class Download_Files : public Hand_Download_Test {
protected:
    QString Status(const QString& name) const { return S.downloads().lv_Download.Sub(name, Col_Status); }
    // Every file of the download folder with its bytes, and the folder above it.
    QStringList Files(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Queues name from the hand source and answers its first request with body, whole.
    void Download(const QString& name, const QByteArray& body)
    {
        S.downloads().Queue_Download(name, double(body.size()), Tagged_Location(source.Port(), {}));
        ASSERT_TRUE(source.Take_Request());
        source.Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
};

// Names as a hit or a link gives them: whatever they hold, the file is a new
// one of the download folder under the name made safe, and the user's files
// beside it keep their bytes.
TEST_F(Download_Files, ANameFromOutsideIsStoredUnderItsSafeName)
{
    struct Case {
        const char* what;
        QString name, stored;
    };
    const Case cases[] = {
        {"a NUL after the name of a file that is there", QString::fromUtf8(".bashrc\0", 8), "_bashrc_"},
        {"a path out of the folder", "../../escape", "_._.._escape"},
        {"the folder above", "..", "_."},
        {"a line break", "a\r\nb.txt", "a__b.txt"},
    };
    Write_All(Local(".bashrc"), "the user's own");
    QTemporaryDir outside;
    S.C.Save_Path = outside.filePath("in/down");
    ASSERT_TRUE(QDir().mkpath(S.C.Save_Path));
    Write_All(S.C.Save_Path + "/.bashrc", "the user's own");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Download(c.name, "fetched");
        ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(Status(c.name)); })) << Status(c.name).toStdString();
        EXPECT_EQ(Status(c.name), Complete_Status);
        EXPECT_EQ(Read_All(S.C.Save_Path + "/" + c.stored), "fetched");
    }
    EXPECT_EQ(Read_All(S.C.Save_Path + "/.bashrc"), "the user's own");
    QStringList expected = {".bashrc"};
    for (const Case& c : cases)
        expected << c.stored;
    expected.sort();
    EXPECT_EQ(Files(S.C.Save_Path), expected);
    EXPECT_EQ(Files(outside.filePath("in")), QStringList());
    EXPECT_EQ(Files(outside.path()), QStringList());
}

// A partial file that another program made after the name was chosen is not
// the download's: it is never opened, and keeps its bytes.
TEST_F(Download_Files, APartialFileMadeByAnotherIsNeverWrittenInto)
{
    S.downloads().Queue_Download("a.bin", 7, Tagged_Location(source.Port(), {}));
    ASSERT_TRUE(source.Take_Request());
    Write_All(Local("a.bin.part"), "not yours");
    source.Send("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nfetched");
    ASSERT_TRUE(Wait_Until([&] { return Is_Finished_Download(Status("a.bin")); })) << Status("a.bin").toStdString();
    EXPECT_TRUE(Status("a.bin").startsWith("Error(0) ")) << Status("a.bin").toStdString();
    EXPECT_EQ(Read_All(Local("a.bin.part")), "not yours");
    EXPECT_FALSE(QFile::exists(Local("a.bin")));
    ASSERT_EQ(S.Recorded().boxes.size(), 1);
    EXPECT_TRUE(S.Recorded().boxes[0].text.contains(" in download file write 75"))
        << S.Recorded().boxes[0].text.toStdString();

    // Queued again, it takes a free name of its own.
    S.downloads().Clear_Download();
    Download("a.bin", "fetched");
    ASSERT_TRUE(Wait_Until([&] { return Status("a.bin") == Complete_Status; })) << Status("a.bin").toStdString();
    EXPECT_EQ(Read_All(Local("a (1).bin")), "fetched");
    EXPECT_EQ(Read_All(Local("a.bin.part")), "not yours");
}

// A file system of `kib` KiB on folder, seen by this test process alone (a
// mount namespace of its own); false where mounting is not permitted.
bool Mount_Small_Disk(const QString& folder, int kib)
{
    static const bool own_namespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const QByteArray size = "size=" + QByteArray::number(kib) + "k";
    return own_namespace && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, size.constData()) == 0;
}

// A full disk pauses the download with its bytes kept and tells the user
// once, naming the folder; once there is room a resume finishes the file.
TEST_F(Download_Files, AFullDiskPausesTheDownloadUntilThereIsRoom)
{
    QTemporaryDir disk;
    if (!Mount_Small_Disk(disk.path(), 256))
        GTEST_SKIP() << "mounting a small file system is not permitted here (it needs root): no full disk to try";
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{disk.path()};
    S.C.Save_Path = disk.path();
    Write_All(disk.filePath("filler"), QByteArray(150 * 1024, 'f'));
    const QByteArray body = Pattern_Bytes(200000);

    Download("first.bin", body);
    ASSERT_TRUE(Wait_Until([&] { return Is_Paused_Download(Status("first.bin")); }))
        << Status("first.bin").toStdString();
    const qint64 kept = QFileInfo(disk.filePath("first.bin.part")).size();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, body.size());
    EXPECT_EQ(Status("first.bin"), Paused_Status(kept));
    EXPECT_EQ(Read_All(disk.filePath("first.bin.part")), body.left(kept));
    ASSERT_EQ(S.Recorded().boxes.size(), 1);
    EXPECT_EQ(S.Recorded().boxes[0].text, "Disk full in " + disk.path() + ": the download is paused at " +
                                              Group_Digits(double(kept)) + " bytes; free space and resume");
    EXPECT_EQ(S.downloads().Downloads_Running, 0);

    // The next download into the full disk pauses as well, without a second message.
    Download("second.bin", body);
    ASSERT_TRUE(Wait_Until([&] { return Is_Paused_Download(Status("second.bin")); }))
        << Status("second.bin").toStdString();
    EXPECT_EQ(S.Recorded().boxes.size(), 1);

    // Room again: the first goes on from its bytes and ends whole.
    ASSERT_TRUE(QFile::remove(disk.filePath("filler")));
    ASSERT_TRUE(QFile::remove(disk.filePath("second.bin.part")));
    S.downloads().Resume_Download("first.bin");
    ASSERT_TRUE(source.Take_Request());
    EXPECT_TRUE(source.request.contains("Range: bytes=" + QByteArray::number(kept) + "-199999\r\n"))
        << source.request.toStdString();
    source.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(kept) +
                "-199999/200000\r\nContent-Length: " + QByteArray::number(body.size() - kept) + "\r\n\r\n" +
                body.mid(kept));
    ASSERT_TRUE(Wait_Until([&] { return Status("first.bin") == Complete_Status; }))
        << Status("first.bin").toStdString();
    EXPECT_EQ(Read_All(disk.filePath("first.bin")), body);
}

} // namespace
