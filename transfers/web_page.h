#pragma once
// The small web page that lists the shared files, served for GET / when the
// user has enabled it, and the refusal page when not. The page is UTF-8 and
// its links are percent-escaped, so that every name reads and every link works.
#include <QByteArray>
#include <QString>

namespace qv {

class Shared_Files;

// The whole reply for a request of the root path: header and page.
QByteArray Web_Page_Reply(const Shared_Files& library, bool enabled);

// A file name made safe for the page's text: & < > " and ' become entities,
// so a name cannot open a tag or leave an attribute's quotes.
QString Html_Escape(const QString& text);

// "1.5 KiB", "2.0 MiB", "3.1 GiB", "1.0 TiB" beside a byte count; empty below 1 KiB.
QString Readable_Size(double size);

} // namespace qv
