#include "transfers/download_source.h"

#include "connections/hosts.h"
#include "library/urn.h"
#include "transfers/format.h"

#include <QStringList>

namespace qv {

Download_Source Parse_Download_Source(const QString& location)
{
    const QStringList p = location.split(u':');
    Download_Source s{p.value(0), p.value(1), p.value(2), p.value(3), {}, false, {}, false, false};
    const QStringList tags = p.value(4).split(u';');
    s.via = tags.value(0);
    for (qsizetype k = 1; k < tags.size(); ++k) {
        const QString& tag = tags[k];
        if (tag == QLatin1String("http11"))
            s.http11 = true;
        else if (tag == QLatin1String("push"))
            s.push = true;
        else if (tag == QLatin1String("busy"))
            s.busy = true;
        else if (tag.startsWith(QLatin1String("sha1=")) && tag.size() == 5 + 32 &&
                 Parse_Urn(QByteArray("urn:sha1:") + tag.mid(5).toUpper().toLatin1()))
            s.sha1 = tag.mid(5).toUpper().toLatin1();
    }
    return s;
}

Source_Start How_To_Start(const Download_Source& source, bool resuming)
{
    if (source.busy && !resuming)
        return Source_Start::Wait;
    const bool named_by_user = source.via == Direct_Source;
    if (source.port == QLatin1String("0") || (!named_by_user && (source.push || !Is_Valid_IP(source.address, true))))
        return Source_Start::Push;
    return Source_Start::Dial;
}

QString Source_Tags(bool http11, const QByteArray& sha1_base32, bool push, bool busy)
{
    QString tags;
    if (http11)
        tags += QStringLiteral(";http11");
    if (!sha1_base32.isEmpty())
        tags += QStringLiteral(";sha1=") + QString::fromLatin1(sha1_base32);
    if (push)
        tags += QStringLiteral(";push");
    if (busy)
        tags += QStringLiteral(";busy");
    return tags;
}

} // namespace qv
