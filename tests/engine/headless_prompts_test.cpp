// Without a display nobody can see or answer a box: the real program tells
// standard error in full, never waits on a prompt, and a signal ends it.
#include "program_run.h"

#include <QTcpServer>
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
