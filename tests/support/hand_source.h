#pragma once
// A source of files driven by the test's hand on 127.0.0.1: it takes a
// download's connection and reads its requests, and the test writes the
// replies, including ones our own servents never send. The location that
// leads a download to it as to a servent of today.
#include "support/servent_fixture.h"

#include "library/base32.h"
#include "transfers/download_source.h"
#include "transfers/format.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qv::test {

inline QByteArray Sha1_Base32(const QByteArray& bytes)
{
    return Base32_Encode(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1));
}

// A source dialled directly (as a user-named one is), tagged as a servent
// of today; sha1 empty for a hit that named no content.
inline QString Tagged_Location(int port, const QByteArray& sha1, int index = 4)
{
    return QStringLiteral("127.0.0.1:") + QString::number(port) + u':' + QString::number(index) + u':' +
           QString(32, u'0') + u':' + Direct_Source + Source_Tags(true, sha1);
}

struct Hand_Source {
    QTcpServer server;
    QTcpSocket* peer = nullptr; // the connection last taken
    QByteArray request;         // the head last read, its blank line included

    Hand_Source() { server.listen(QHostAddress::LocalHost); }
    int Port() const { return server.serverPort(); }
    // Takes the next connection and reads its first request.
    bool Take_Request()
    {
        if (!Wait_Until([&] { return server.hasPendingConnections(); }))
            return false;
        peer = server.nextPendingConnection();
        unread_.clear();
        return Next_Request();
    }
    // Reads the next request on the connection already taken.
    bool Next_Request()
    {
        request.clear();
        return Wait_Until([&] {
            unread_ += peer->readAll();
            const qsizetype end = unread_.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            request = unread_.left(end + 4);
            unread_.remove(0, end + 4);
            return true;
        });
    }
    // The next request, on the connection taken or on a new one: which it
    // came on in *same.
    bool Any_Request(bool* same)
    {
        request.clear();
        const bool came = Wait_Until([&] {
            unread_ += peer->readAll();
            return unread_.contains("\r\n\r\n") || server.hasPendingConnections();
        });
        if (!came)
            return false;
        *same = unread_.contains("\r\n\r\n");
        return *same ? Next_Request() : Take_Request();
    }
    void Send(const QByteArray& bytes)
    {
        peer->write(bytes);
        peer->flush();
    }

private:
    QByteArray unread_;
};

// A servent of ours that downloads into a folder of its own, and a
// hand-driven source for it.
class Hand_Download_Test : public ::testing::Test {
protected:
    Test_Servent D;
    QTemporaryDir folder;
    Servent& S = *D.s;
    Hand_Source source;

    void SetUp() override
    {
        D.Start();
        S.C.Save_Path = folder.path();
    }
    QString Local(const QString& name) const { return folder.filePath(name); }
};

} // namespace qv::test
