#pragma once
// The page a first start shows beside the window: which folder is shared,
// where downloads go, and how a newcomer gets onto the network. It edits the
// two folders through the same engine operations as the options dialog, so
// whatever is chosen here is what the options show and the settings keep.
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace qv {

class Servent;

class Welcome_Page : public QDialog {
    Q_OBJECT
public:
    explicit Welcome_Page(Servent& servent, QWidget* parent = nullptr);

    // Asks the user for a folder; empty when cancelled. Tests replace it.
    std::function<QString(const QString& title)> Choose_Folder;

    QLabel* lbl_Shared = nullptr;
    QPushButton* cmd_Share = nullptr;
    QLabel* lbl_Downloads = nullptr;
    QPushButton* cmd_Downloads = nullptr;
    QLabel* lbl_Connect = nullptr;
    QPushButton* cmd_Start = nullptr;

    // Shows the engine's current folders and port.
    void Refresh();

    // What the page says of each part, from the engine's values.
    static QString Shared_Text(const QString& shared_folders);
    static QString Downloads_Text(const QString& download_folder);
    static QString Connect_Text(const QString& port);

private:
    Servent& S;
};

} // namespace qv
