#include "connections/bootstrap.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

namespace qv {

namespace {

// A host name or dotted address, a colon, a port from 1 to 65535.
bool Is_Host_Port(const QString& entry)
{
    static const QRegularExpression host_port(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?:(\\d{1,5})$"));
    const QRegularExpressionMatch m = host_port.match(entry);
    if (!m.hasMatch())
        return false;
    const int port = m.captured(2).toInt();
    return port >= 1 && port <= 65535;
}

} // namespace

Bootstrap_List Parse_Bootstrap_List(const QString& text)
{
    Bootstrap_List list;
    for (const QString& entry : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QUrl url(entry, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if ((scheme == u"http" || scheme == u"https") && url.isValid() && !url.host().isEmpty())
            list.Caches.push_back(url);
        else if (Is_Host_Port(entry))
            list.Hosts.push_back(entry);
        else
            list.Refused.push_back(entry);
    }
    return list;
}

QUrl Cache_Request_Url(const QUrl& cache, const QString& version)
{
    QUrl url = cache;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("get"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("net"), QStringLiteral("gnutella"));
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("QRVN"));
    query.addQueryItem(QStringLiteral("version"), version);
    url.setQuery(query);
    return url;
}

Cache_Reply Parse_Cache_Reply(QByteArrayView body)
{
    Cache_Reply reply;
    qsizetype at = 0;
    while (at < body.size()) {
        qsizetype end = body.indexOf('\n', at);
        if (end < 0)
            end = body.size();
        const QByteArrayView line = body.sliced(at, end - at).trimmed();
        at = end + 1;
        if (line.isEmpty())
            continue;
        QByteArrayView host = line;
        if (line.size() >= 2 && (line[0] == 'H' || line[0] == 'h') && line[1] == '|') {
            host = line.sliced(2);
            const qsizetype bar = host.indexOf('|');
            if (bar >= 0)
                host = host.first(bar);
        } else if (line.startsWith("ERROR")) {
            reply.Error = QString::fromUtf8(line.first(std::min<qsizetype>(line.size(), 200)));
            continue;
        }
        if (const std::optional<Ipv4_Host> h = Parse_Host_Port(host))
            reply.Hosts.push_back(*h);
        else
            ++reply.Skipped;
    }
    return reply;
}

Web_Caches::~Web_Caches()
{
    if (!net_)
        return;
    for (QNetworkReply* reply : net_->findChildren<QNetworkReply*>()) {
        reply->disconnect();
        reply->abort();
    }
}

void Web_Caches::Ask(const QUrl& cache, const QString& version, Answer answer)
{
    if (!net_)
        net_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(Cache_Request_Url(cache, version));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quorvane/") + version);
    request.setTransferTimeout(Timeout_Ms);
    QNetworkReply* reply = net_->get(request);
    ++pending_;
    // The body is taken as it comes; past Reply_Max the rest is not read, and
    // the whole lines so far are the answer.
    auto body = std::make_shared<QByteArray>();
    auto cut = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, cut] {
        *body += reply->read(Reply_Max + 1 - body->size());
        if (body->size() > Reply_Max) {
            *cut = true;
            body->truncate(body->lastIndexOf('\n') + 1);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, body, cut, cache, answer] {
        --pending_;
        reply->deleteLater();
        if (!*cut)
            *body += reply->read(Reply_Max - body->size());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString failure;
        if (status != 0 && status != 200)
            failure = QStringLiteral("HTTP ") + QString::number(status);
        else if (!*cut && reply->error() != QNetworkReply::NoError)
            failure = reply->errorString();
        answer(cache, failure.isEmpty() ? Parse_Cache_Reply(*body) : Cache_Reply{}, failure);
    });
}

} // namespace qv
