#pragma once
// The prompts seam: message boxes, input boxes, the clipboard and the shell's
// "Open". The window shows real dialogs; tests record and answer them.
#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

struct Prompts {
    virtual ~Prompts() = default;
    // A modal message box with an OK button. An empty title is the program's
    // default title.
    virtual void Message_Box(const QString& text, const QString& title = {}) = 0;
    // An input box; nullopt when cancelled.
    virtual std::optional<QString> Input_Box(const QString& prompt, const QString& title,
                                             const QString& default_text) = 0;
    virtual void Set_Clipboard(const QString& text) = 0;
    virtual void Open_With_Shell(const QString& target) = 0;
};

// Records every prompt; answers input boxes from a queue (cancel when empty).
// The engine's default when no window is attached, and the tests' double.
struct Recorded_Prompts : Prompts {
    struct Box {
        QString title, text;
    };
    QList<Box> boxes;
    QStringList input_answers; // taken front first; empty -> cancel
    QList<Box> inputs;         // title, prompt of each input box asked
    QString clipboard;
    QStringList opened;

    void Message_Box(const QString& text, const QString& title = {}) override { boxes.push_back({title, text}); }
    std::optional<QString> Input_Box(const QString& prompt, const QString& title, const QString&) override
    {
        inputs.push_back({title, prompt});
        if (input_answers.isEmpty())
            return std::nullopt;
        return input_answers.takeFirst();
    }
    void Set_Clipboard(const QString& text) override { clipboard = text; }
    void Open_With_Shell(const QString& target) override { opened.push_back(target); }
};

} // namespace qv
