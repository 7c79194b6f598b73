// A download socket reads only a bounded amount ahead of the servent. A file
// many times that bound, sent at once and followed at once by the close, must
// still arrive whole: no stall when the socket's buffer fills, no bytes lost
// behind the close.
#include "support/servent_fixture.h"

#include "core/text_numbers.h"
#include "transfers/format.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Their_ID = QStringLiteral("00112233445566778899AABBCCDDEEFF");

QByteArray Pattern(qint64 n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qint64 k = 0; k < n; ++k)
        b[k] = char((k * 13 + k / 7919) % 251);
    return b;
}

} // namespace

TEST(TransferReadAhead, AFileManyTimesTheBoundArrivesWholeBeforeTheClose)
{
    Test_Servent D;
    D.Start();
    Servent& S = *D.s;
    QTemporaryDir folder;
    S.C.Save_Path = folder.path();
    const QString name = QStringLiteral("large.bin");
    const QByteArray body = Pattern(24 * SocketControl::Transfer_Read_Ahead + 12345);
    S.downloads().Queue_Download(name, double(body.size()),
                                 QStringLiteral("127.0.0.1:0:3:") + Their_ID + QStringLiteral(":0"));
    ASSERT_EQ(S.downloads().lv_Download.Sub(name, Col_Status), "Requesting Push");

    // The offering servent answers the push, then sends the reply and the
    // whole body in one go and closes.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(D.port));
    ASSERT_TRUE(Wait_Until([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
    peer.write(To_Wire(QStringLiteral("GIV 3:") + Their_ID + QStringLiteral("/large.bin\n\n")));
    QByteArray request;
    ASSERT_TRUE(Wait_Until([&] {
        request += peer.readAll();
        return request.contains("\r\n\r\n");
    }));
    peer.write("HTTP 200 OK\r\nContent-Length:" + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    peer.disconnectFromHost();

    ASSERT_TRUE(Wait_Until([&] { return S.downloads().Downloads_Running == 0; }, 30000));
    EXPECT_EQ(S.downloads().lv_Download.Sub(name, Col_Status), "Complete");
    QFile f(folder.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == body);
}
