// The real program without a display runs on the servent's own event
// dispatcher: peers are served as under a display, with a few or with many
// connections open that never finish their handshake.
#include "support/loopback_probe.h"
#include "support/servent_fixture.h"

#include "protocol/descriptor.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

QByteArray Read_Exactly(QTcpSocket& s, qint64 n)
{
    Wait_Until([&] { return s.bytesAvailable() >= n; }, 10000);
    return s.read(n);
}

} // namespace

TEST(HeadlessProgram, AnswersPeersBesideManyHalfOpenConnections)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("quorvane"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_PROGRAM), exe));
    QFile(exe).setPermissions(QFile::permissions(exe) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    const int port = Free_Port();
    Write_Ini(dir.filePath(QStringLiteral("quorvane.ini")),
              {{"port", QString::number(port)}, {"keepupnet", "0"}, {"incomingnet", "10"}});

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name)); // no display: the program chooses offscreen itself
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(exe, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(Wait_Until([&] { return Accepts(port); }, 10000));

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int k = 0; k < 50; ++k) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    ASSERT_TRUE(Wait_Until([&] {
        for (const auto& s : idle)
            if (s->state() != QAbstractSocket::ConnectedState)
                return false;
        return true;
    }));

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(Wait_Until([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
    peer.write("GNUTELLA CONNECT/0.4\n\n");
    EXPECT_EQ(Read_Exactly(peer, 13), QByteArray("GNUTELLA OK\n\n"));
    // A ping is answered with a pong carrying the same message ID and the program's port.
    QByteArray ping = Text_To_ID(New_Message_ID());
    ping += QByteArray("\x00\x05\x00\x00\x00\x00\x00", 7);
    peer.write(ping);
    const QByteArray pong = Read_Exactly(peer, Header_Size + Pong_Length);
    ASSERT_EQ(pong.size(), Header_Size + Pong_Length);
    EXPECT_EQ(pong.left(16), ping.left(16));
    EXPECT_EQ(uchar(pong[16]), Fn_Pong);
    EXPECT_EQ(read_u16_le(reinterpret_cast<const unsigned char*>(pong.constData()) + 23), port);

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}
