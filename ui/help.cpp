#include "ui/help.h"

#include "core/prompts.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace qv {

QByteArray Help_Page_Html()
{
    QFile f(QStringLiteral(":/help.html"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString Write_Help_Page(const QString& folder)
{
    const QByteArray page = Help_Page_Html();
    if (page.isEmpty() || folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(QStringLiteral("quorvane-help.html"));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size() || !f.commit())
        return {};
    return path;
}

void Open_Help(Prompts& prompts)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString path = Write_Help_Page(folder);
    if (path.isEmpty()) {
        prompts.Message_Box(QStringLiteral("The help page could not be written to ") + folder + u'.');
        return;
    }
    prompts.Open_With_Shell(QUrl::fromLocalFile(path).toString());
}

} // namespace qv
