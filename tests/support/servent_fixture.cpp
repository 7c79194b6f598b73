#include "support/servent_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>

namespace qv::test {

bool Wait_Until(const std::function<bool()>& pred, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout_ms)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

int Free_Port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

const Sockets* Peer_Up(Servent& s, const QString& key)
{
    const int row = s.connections().lv_Connections.Find(key);
    if (row == 0)
        return nullptr;
    bool ok = false;
    const int slot = s.connections().lv_Connections.Sub(row, 3).toInt(&ok);
    if (!ok || !s.connections().Has_Rec(slot))
        return nullptr;
    const Sockets& r = s.connections().Rec(slot);
    return r.Negotiated && r.Sock_State ? &r : nullptr;
}

QByteArray Pattern_Bytes(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int k = 0; k < n; ++k)
        b[k] = char((k * 7 + seed) % 251);
    return b;
}

QByteArray Read_All(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write_All(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void Write_Ini(const QString& path, const QMap<QString, QString>& values)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray text = "[Quorvane]\r\n";
    for (auto it = values.begin(); it != values.end(); ++it)
        text += it.key().toLatin1() + '=' + it.value().toLatin1() + "\r\n";
    f.write(text);
}

Test_Servent::Test_Servent(const QMap<QString, QString>& extra_settings)
{
    port = Free_Port();
    QMap<QString, QString> v;
    v["version"] = "0700";
    v["port"] = QString::number(port);
    v["keepupnet"] = "0";
    v["force_IP"] = "1";
    v["forced_IP"] = "127.0.0.1";
    v["connect06"] = "0"; // the 0.4 tests' servents speak 0.4; the 0.6 tests turn it on
    for (auto it = extra_settings.begin(); it != extra_settings.end(); ++it)
        v[it.key()] = it.value();
    Write_Ini(dir.filePath("quorvane.ini"), v);
    s = std::make_unique<Servent>(dir.path());
    s->C.txt_New_Connection.clear(); // dial nothing at start
}

Test_Servent::~Test_Servent()
{
    if (s && !s->Shutting_Down)
        s->Form_Unload();
}

void Test_Servent::Start()
{
    s->Form_Load();
}

QString Test_Servent::Address() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

QStringList Catcher_Rows(const Servent& S)
{
    QStringList rows;
    for (int p = 1; p <= S.catcher().lv_Host_Catcher.Count(); ++p)
        rows << S.catcher().lv_Host_Catcher.Text(p);
    return rows;
}

} // namespace qv::test
