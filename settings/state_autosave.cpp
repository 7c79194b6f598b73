#include "settings/state_autosave.h"

#include "engine/servent.h"

namespace qv {

State_Autosave::State_Autosave(Servent& servent, int settle_ms, int period_ms) : servent_(servent)
{
    settle_.setSingleShot(true);
    settle_.setInterval(settle_ms);
    period_.setInterval(period_ms);
    connect(&settle_, &QTimer::timeout, this, [this] { Save(); });
    connect(&period_, &QTimer::timeout, this, [this] { Save(); });
    period_.start();

    // What the file keeps of the downloads: which rows there are and their
    // order, and whether a download has completed (it then leaves the file).
    // Progress changes a row many times a second and is not kept: no save.
    for (ListTable* t : {&servent_.downloads().lv_Download_Queue, &servent_.downloads().lv_Download}) {
        connect(t, &ListTable::Rows_Inserted, this, [this] { Changed(); });
        connect(t, &ListTable::Rows_Removed, this, [this] { Changed(); });
        connect(t, &ListTable::Layout_Changed, this, [this] { Changed(); });
        connect(t, &ListTable::Reset, this, [this] { Changed(); });
    }
    connect(&servent_.downloads().lv_Download, &ListTable::Row_Changed, this, [this](int row0) {
        if (servent_.downloads().lv_Download.Sub(row0 + 1, 2).startsWith(QLatin1String("Complete")))
            Changed();
    });
}

void State_Autosave::Changed()
{
    if (!settle_.isActive()) // a save is already due: this change goes with it
        settle_.start();
}

void State_Autosave::Save()
{
    settle_.stop();
    // The shutdown writes the last state itself; after it the tables are
    // being taken apart and are not what the user left.
    if (servent_.Shutting_Down)
        return;
    servent_.options().Save_State_File();
    ++saves_;
}

} // namespace qv
