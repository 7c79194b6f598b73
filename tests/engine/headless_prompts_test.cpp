// Without a display nobody can see or answer a box: the real program tells
// standard error in full, never waits on a prompt, and a signal ends it.
#include "program_run.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

TEST(HeadlessPrompts, PortMessageGoesToStandardErrorAndSignalsStillEndTheProgram)
{
    for (int signal : {SIGTERM, SIGINT}) {
        Program_Folder f;
        QTcpServer taken; // another program holds the port
        ASSERT_TRUE(taken.listen(QHostAddress::Any, quint16(f.port)));

        auto p = f.Start();
        QByteArray said;
        EXPECT_TRUE(Wait_Until(
            [&] {
                said += p->readAllStandardError();
                return said.contains("Listen Port Unavailable");
            },
            20000))
            << said.constData();
        EXPECT_TRUE(said.contains("The current port is not available, please try a different port. Port " +
                                  QByteArray::number(f.port) +
                                  " is taken by another program. Choose another on the "
                                  "Your Connection page of the options"))
            << said.constData();

        ::kill(pid_t(p->processId()), signal);
        ASSERT_TRUE(Ends(*p)) << "signal " << signal;
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        // The orderly shutdown ran: the settings and the state were written.
        EXPECT_TRUE(Read_All(f.Path("quorvane.ini")).contains("clientid128="));
        EXPECT_TRUE(QFile::exists(f.Path("quorvane.net")));
    }
}

TEST(HeadlessPrompts, ControlCharactersFromOutsideReachStandardErrorEscaped)
{
    // A peer that answers a download with a terminal's control sequence in its
    // reply (a C1 CSI: the head's parser refuses C0 controls outright, so this
    // is what can still reach a message), reached through a magnet link.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = peer.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, [s] {
                if (s->readAll().contains("\r\n\r\n"))
                    s->write("HTTP 200 OK\r\nServer: owned\x9b"
                             "2J\r\n\r\nabc");
            });
    });
    Program_Folder f;
    QDir(f.dir.path()).mkpath("dl");
    f.Set("downloadpath", f.Path("dl"));
    const QString link =
        "magnet:?dn=a.mp3&xs=http%3A%2F%2F127.0.0.1%3A" + QString::number(peer.serverPort()) + "%2Fget%2F1%2Fa.mp3";
    auto p = f.Start({link});
    QByteArray said;
    EXPECT_TRUE(Wait_Until(
        [&] {
            said += p->readAllStandardError();
            return said.contains("Bad download string");
        },
        20000))
        << said.toStdString();
    EXPECT_TRUE(said.contains("Server: owned\\x9b2J")) << said.toStdString();
    EXPECT_FALSE(said.contains("\xc2\x9b")) << said.toStdString();
    p->terminate();
    ASSERT_TRUE(Ends(*p));
}
