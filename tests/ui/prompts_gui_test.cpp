// What the desktop is asked to open for a target: web and mail addresses as
// they are, anything else as a local file (never as a relative web address).
#include "ui/prompts_gui.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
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

TEST(Gui_Prompts, MessageBoxShowsAPeersMarkupAsWritten)
{
    const QString text = QStringLiteral("Bad download string: HTTP 200 OK <b>big</b> <img src=x> &amp;");
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        format = box->textFormat();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            shown = label->text();
        box->accept();
    });
    Gui_Prompts prompts;
    prompts.Message_Box(text);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);
}

} // namespace
} // namespace qv
