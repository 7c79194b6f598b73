#include "transfers/transfer_pause.h"

#include "engine/servent.h"

namespace qv {

void Set_Transfers_Paused(Servent& S, bool paused)
{
    S.downloads().Set_Paused(paused);
    S.uploads().Set_Paused(paused);
    S.Changed();
}

bool Transfers_Paused(const Servent& S)
{
    return S.downloads().Paused();
}

} // namespace qv
