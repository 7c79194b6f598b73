#include "transfers/download_source.h"

#include "library/urn.h"

#include <QStringList>

namespace qv {

Download_Source Parse_Download_Source(const QString& location)
{
    const QStringList p = location.split(u':');
    Download_Source s{p.value(0), p.value(1), p.value(2), p.value(3), {}, false, {}};
    const QStringList tags = p.value(4).split(u';');
    s.via = tags.value(0);
    for (qsizetype k = 1; k < tags.size(); ++k) {
        const QString& tag = tags[k];
        if (tag == QLatin1String("http11"))
            s.http11 = true;
        else if (tag.startsWith(QLatin1String("sha1=")) && tag.size() == 5 + 32 &&
                 Parse_Urn(QByteArray("urn:sha1:") + tag.mid(5).toUpper().toLatin1()))
            s.sha1 = tag.mid(5).toUpper().toLatin1();
    }
    return s;
}

QString Source_Tags(bool http11, const QByteArray& sha1_base32)
{
    QString tags;
    if (http11)
        tags += QStringLiteral(";http11");
    if (!sha1_base32.isEmpty())
        tags += QStringLiteral(";sha1=") + QString::fromLatin1(sha1_base32);
    return tags;
}

} // namespace qv
