#pragma once
// The small web page that lists the shared files, served for GET / when the
// user has enabled it, and the refusal page when not.
#include <QByteArray>
#include <QString>

namespace qv {

class Shared_Files;

// The whole reply for a request of the root path: header and page.
QByteArray Web_Page_Reply(const Shared_Files& library, bool enabled);

// A file name made safe for the page's text and its link: & < > " and '
// become entities, so a name cannot open a tag or leave the link's quotes.
QString Html_Escape(const QString& text);

} // namespace qv
