#include "app/command_line.h"

#include "engine/servent.h"
#include "transfers/magnet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

namespace qv {

namespace {

constexpr int Usage_Error = 2;

Command_Line Stop(int code, std::FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
    Command_Line c;
    c.exit_code = code;
    return c;
}

Command_Line Refuse(const QString& why)
{
    return Stop(Usage_Error, stderr,
                QStringLiteral("quorvane: ") + why + QStringLiteral("\nTry 'quorvane --help' for more information.\n"));
}

} // namespace

Command_Line Parse_Command_Line(int& argc, char** argv)
{
    QStringList args;
    for (int k = 0; k < argc; ++k)
        args << QString::fromLocal8Bit(argv[k]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A servent for the Gnutella network."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Shows the version and exits."));
    const QCommandLineOption config_dir(
        QStringLiteral("config-dir"),
        QStringLiteral("Keeps the settings (quorvane.ini) and the state (quorvane.net) in <dir>."),
        QStringLiteral("dir"));
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("Runs without a window: the servent and its web page only; messages go to standard error."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Listens on <port> for this run (the saved port is kept)."),
                                  QStringLiteral("port"));
    parser.addOptions({help, version, config_dir, headless, port});
    // Qt's own options ("-platform offscreen", "-style fusion") stay in argv
    // for QApplication, which takes them; here they are only let through.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : {"platform", "style", "display", "qwindowgeometry", "reverse"}) {
        QCommandLineOption qt_option(QString::fromLatin1(name));
        if (std::strcmp(name, "reverse") != 0)
            qt_option.setValueName(QStringLiteral("value"));
        qt_option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt_option);
    }
    parser.addPositionalArgument(QStringLiteral("magnet"),
                                 QStringLiteral("A magnet link: its file name is searched for once connected."),
                                 QStringLiteral("[magnet]"));

    if (!parser.parse(args))
        return Refuse(parser.errorText());
    if (parser.isSet(help)) {
        // The usage line names the program as QCoreApplication knows it.
        QCoreApplication app(argc, argv);
        return Stop(0, stdout, parser.helpText());
    }
    if (parser.isSet(version))
        return Stop(0, stdout, QStringLiteral("Quorvane ") + Version_Text() + u'\n');

    Command_Line c;
    c.headless = parser.isSet(headless);
    if (parser.isSet(config_dir)) {
        c.config_dir = parser.value(config_dir);
        if (c.config_dir.isEmpty())
            return Refuse(QStringLiteral("--config-dir needs a folder."));
    }
    if (parser.isSet(port)) {
        bool ok = false;
        const uint n = parser.value(port).toUInt(&ok);
        if (!ok || n > 65535)
            return Refuse(QStringLiteral("--port takes a port number from 0 to 65535, not '") + parser.value(port) +
                          QStringLiteral("'."));
        c.port = int(n);
    }
    const QStringList rest = parser.positionalArguments();
    if (rest.size() > 1)
        return Refuse(QStringLiteral("one magnet link at most, not ") + QString::number(rest.size()) +
                      QStringLiteral(" arguments."));
    if (!rest.isEmpty()) {
        QString why;
        c.magnet = Parse_Magnet(rest.first(), &why);
        c.magnet_link = rest.first();
        if (!c.magnet)
            return Refuse(QStringLiteral("'") + rest.first().left(80) + QStringLiteral("' is no usable magnet link: ") +
                          why + u'.');
    }
    return c;
}

} // namespace qv
