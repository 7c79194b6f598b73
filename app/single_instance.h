#pragma once
// One running copy per settings folder. Two copies on one folder would each
// write their own quorvane.ini and quorvane.net over the other's at exit, so
// the first copy holds a lock file in the folder and listens on a local
// socket named after the folder; a second start asks it to show its window
// and stops without touching a file. A magnet link given to the second start
// goes with the request, and the first copy opens it.
//
// The socket lives in a folder only its user can enter: $XDG_RUNTIME_DIR
// when that is one, else the folder "run" (0700) in the settings folder.
// Each side checks that the other runs as the same user before it trusts
// a word from it.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;

namespace qv {

class Single_Instance : public QObject {
public:
    explicit Single_Instance(const QString& folder);
    ~Single_Instance() override;

    enum class Outcome {
        First,     // this copy holds the folder
        Handed_On, // a running copy took the window request
        Refused,   // the folder is held, but its holder did not answer
    };
    // Takes the folder's lock; a lock left by a copy that crashed is taken
    // over. Blocks for at most about a second while a running copy answers,
    // before any event loop runs. magnet_link: handed on with the request.
    Outcome Claim(const QString& magnet_link = {});

    // Called in the first copy when a later start asks for the window.
    std::function<void()> on_request;
    // Called in the first copy, before on_request, with a link a later start
    // handed on. A link that comes while the start-up still runs, before the
    // handler is set, waits and goes to it when it is.
    void Set_On_Magnet(std::function<void(const QString& magnet_link)> handler);

    // The full path of the folder's socket.
    static QString Server_Name(const QString& folder);
    // Why the socket could not be listened on (empty when it is listened on):
    // later starts are then refused rather than handed on.
    QString Listen_Error;

private:
    QString folder_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const QString& magnet_link)> on_magnet_;
    QStringList waiting_links_;
};

} // namespace qv
