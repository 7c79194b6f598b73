#pragma once
// Keeps the state file close to the running servent, so that a crash or a
// power cut loses at most a few seconds of download-queue changes and a
// minute of hosts. Each save replaces the file atomically.
#include <QObject>
#include <QTimer>

namespace qv {

class Servent;

class State_Autosave : public QObject {
public:
    // settle_ms: how long after a change to the downloads the save waits, so
    // that a burst of changes is one save. period_ms: the save that runs
    // whatever changed (hosts come and go without a signal worth a save).
    explicit State_Autosave(Servent& servent, int settle_ms = 3000, int period_ms = 60000);

    int Saves() const { return saves_; }

private:
    void Changed();
    void Save();

    Servent& servent_;
    QTimer settle_;
    QTimer period_;
    int saves_ = 0;
};

} // namespace qv
