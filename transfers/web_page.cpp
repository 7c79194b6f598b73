#include "transfers/web_page.h"

#include "core/text_numbers.h"
#include "library/shared_files.h"

#include <QUrl>

namespace qv {

namespace {

// The page is UTF-8 and says so, so that names outside Latin-1 arrive whole;
// the viewport line lets a phone show it at its own width.
const char Page_Head[] = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                         "content=\"width=device-width, initial-scale=1\"><title>Quorvane Web Interface</title>"
                         "</head><BODY BGCOLOR=\"Black\" TEXT=\"Gray\" ALINK=\"#7EC3EA\" VLINK=\"#30506F\" "
                         "LINK=\"#4978A3\">";
const char Refusal_Page[] = "<html><head><title>Quorvane Web Interface</title></head><body><H1>QUORVANE</H1><BR>"
                            "Web Interface Not Enabled";

// "###,###,###": digit groups, and nothing at all for 0.
QString Page_Size(double size)
{
    return size == 0 ? QString() : Group_Digits(size);
}

QString Heading(int files)
{
    return QStringLiteral("<H1>") + Group_Digits(files) +
           (files == 1 ? QStringLiteral(" shared file") : QStringLiteral(" shared files")) + QStringLiteral("</H1>");
}

} // namespace

QString Readable_Size(double size)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (!(size >= 1024))
        return {};
    double v = size / 1024;
    int unit = 0;
    // A value that one decimal would round up to 1024 reads better in the next unit.
    while (v >= 1023.95 && unit + 1 < int(std::size(units))) {
        v /= 1024;
        ++unit;
    }
    return QString::number(v, 'f', 1) + u' ' + QLatin1String(units[unit]);
}

QString Html_Escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QByteArray Web_Page_Reply(const Shared_Files& library, bool enabled)
{
    if (!enabled)
        return QByteArray("HTTP 404\r\n") + Refusal_Page;
    QString page = QString::fromLatin1(Page_Head) + Heading(library.Count());
    for (int i = 1; i <= library.Count(); ++i) {
        const Shared_File* f = library.Item(i);
        if (!f)
            continue;
        // The link holds the name's UTF-8 bytes escaped, which the upload
        // side decodes; the text holds the name with its markup characters
        // escaped.
        const QString link = QStringLiteral("get/") + QString::number(i) + u'/' +
                             QString::fromLatin1(QUrl::toPercentEncoding(f->File_Name));
        const QString readable = Readable_Size(f->File_Size);
        page += QStringLiteral("<A HREF=\"") + link + QStringLiteral("\">") + Html_Escape(f->File_Name) +
                QStringLiteral("</A>:  ") + Page_Size(f->File_Size) + QStringLiteral(" bytes") +
                (readable.isEmpty() ? QString() : QStringLiteral(" (") + readable + u')') + QStringLiteral("<BR>");
    }
    page += QStringLiteral("</body></html>");
    return QByteArray("HTTP 200 OK\r\nServer: Quorvane\r\n\r\n\r\n") + page.toUtf8();
}

} // namespace qv
