#pragma once
// The prompts as the user sees them: message boxes, input boxes, the
// clipboard and the desktop's "open" for documents, web and mail addresses.
#include "core/prompts.h"

class QUrl;
class QWidget;

namespace qv {

struct Gui_Prompts : Prompts {
    explicit Gui_Prompts(QWidget* owner = nullptr) : owner_(owner) {}
    void Message_Box(const QString& text, const QString& title = {}) override;
    std::optional<QString> Input_Box(const QString& prompt, const QString& title, const QString& default_text) override;
    void Set_Clipboard(const QString& text) override;
    void Open_With_Shell(const QString& target) override;

    // The title of a box asked with none.
    static QString Default_Title();
    // What the desktop is asked to open for a target: a web or mail address
    // as it is, anything else as a local file.
    static QUrl Target_Url(const QString& target);

private:
    QWidget* owner_;
};

} // namespace qv
