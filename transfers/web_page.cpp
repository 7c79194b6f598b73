#include "transfers/web_page.h"

#include "core/text_numbers.h"
#include "library/shared_files.h"

namespace qv {

namespace {

const char Page_Head[] = "<html><head><title>Quorvane Web Interface</title></head><BODY BGCOLOR=\"Black\" "
                         "TEXT=\"Gray\" ALINK=\"#7EC3EA\" VLINK=\"#30506F\" LINK=\"#4978A3\"><BR><BR>";
const char Refusal_Page[] = "<html><head><title>Quorvane Web Interface</title></head><body><H1>QUORVANE</H1><BR>"
                            "Web Interface Not Enabled";

// "###,###,###": digit groups, and nothing at all for 0.
QString Page_Size(double size)
{
    return size == 0 ? QString() : Group_Digits(size);
}

} // namespace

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
    QByteArray page = QByteArray("HTTP 200 OK\r\nServer: Quorvane\r\n\r\n\r\n") + Page_Head;
    for (int i = 1; i <= library.Count(); ++i) {
        const Shared_File* f = library.Item(i);
        if (!f)
            continue;
        const QString name = Html_Escape(f->File_Name);
        page += To_Wire(QStringLiteral("<A HREF=\"get/") + QString::number(i) + u'/' + name + QStringLiteral("\">") +
                        name + QStringLiteral("</A>:  ") + Page_Size(f->File_Size) + QStringLiteral(" bytes<BR>"));
    }
    page += "</body></html>";
    return page;
}

} // namespace qv
