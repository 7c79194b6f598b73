#pragma once
// The prompts of a run without a window: every message goes to standard
// error, input boxes are answered as cancelled, and the clipboard and the
// shell are out of reach.
#include "core/prompts.h"

#include <cstdio>

namespace qv {

struct Stderr_Prompts : Prompts {
    void Message_Box(const QString& text, const QString& title = {}) override
    {
        Say(title.isEmpty() ? text : title + QStringLiteral(": ") + text);
    }
    std::optional<QString> Input_Box(const QString& prompt, const QString& title, const QString&) override
    {
        Say(title + QStringLiteral(": ") + prompt + QStringLiteral(" (no window to answer in: cancelled)"));
        return std::nullopt;
    }
    void Set_Clipboard(const QString&) override {}
    void Open_With_Shell(const QString& target) override
    {
        Say(QStringLiteral("no window to open ") + target + QStringLiteral(" from"));
    }

private:
    static void Say(QString text)
    {
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        std::fprintf(stderr, "quorvane: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
};

} // namespace qv
