#pragma once
// The help page: an HTML page compiled into the program, written to the
// user's cache folder and opened in the user's browser.
#include <QString>

namespace qv {

struct Prompts;

// The compiled-in page.
QByteArray Help_Page_Html();

// Writes the page into folder (created as needed) and answers the file's path,
// or an empty text when it could not be written.
QString Write_Help_Page(const QString& folder);

// The help button: the page is written to the user's cache folder and opened
// through the shell. A page that cannot be written is reported, not opened.
void Open_Help(Prompts& prompts);

} // namespace qv
