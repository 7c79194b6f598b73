// What the desktop is asked to open for a target: web and mail addresses as
// they are, anything else as a local file (never as a relative web address).
#include "ui/prompts_gui.h"

#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Gui_Prompts, OpensAddressesAsTheyAreAndEverythingElseAsAFile)
{
    struct Case {
        QString target, url;
    };
    const Case cases[] = {
        {"https://quorvane.example.org/", "https://quorvane.example.org/"},
        {"HTTP://quorvane.example.org/a b", "http://quorvane.example.org/a b"},
        {"mailto:makers@quorvane.example.org", "mailto:makers@quorvane.example.org"},
        {"/tmp/help page.html", "file:///tmp/help page.html"},
        {"notes.txt", QUrl::fromLocalFile(QDir::current().absoluteFilePath("notes.txt")).toString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gui_Prompts::Target_Url(c.target).toString().toStdString(), c.url.toStdString());
    EXPECT_EQ(Gui_Prompts::Default_Title(), "Quorvane");
}

} // namespace
} // namespace qv
