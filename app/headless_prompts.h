#pragma once
// Prompts without a display: nobody can see or answer a box on the offscreen
// platform, and a modal box there would hold the program in its own event
// loop. Every prompt goes to standard error in full and returns at once.
#include "core/prompts.h"

#include <functional>

namespace qv {

struct Headless_Prompts : Prompts {
    void Message_Box(const QString& text, const QString& title = {}) override;
    // Nobody can type an answer: cancelled.
    std::optional<QString> Input_Box(const QString& prompt, const QString& title, const QString& default_text) override;
    void Set_Clipboard(const QString& text) override;
    void Open_With_Shell(const QString& target) override;
};

} // namespace qv
