#include "app/headless_prompts.h"

#include "core/printable_text.h"

#include <cstdio>

namespace qv {

namespace {

// One line on standard error: line breaks become blanks, and the other
// control characters a peer may have put in the text are shown escaped.
void Say(const QString& line)
{
    QString one_line = line;
    one_line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
    std::fprintf(stderr, "quorvane: %s\n", Printable(one_line).toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void Headless_Prompts::Message_Box(const QString& text, const QString& title)
{
    Say(title.isEmpty() ? text : title + QLatin1String(": ") + text);
}

std::optional<QString> Headless_Prompts::Input_Box(const QString& prompt, const QString& title, const QString&)
{
    Say((title.isEmpty() ? prompt : title + QLatin1String(": ") + prompt) + QLatin1String(" (no display: cancelled)"));
    return std::nullopt;
}

void Headless_Prompts::Set_Clipboard(const QString&)
{
}

void Headless_Prompts::Open_With_Shell(const QString& target)
{
    Say(QLatin1String("not opened without a display: ") + target);
}

} // namespace qv
