#pragma once
// A pause of every transfer, the user's one switch for both directions. While
// it lasts nothing moves: running downloads stop and keep their partial
// files, no queued download starts, running uploads end and new requests get
// the answer of a full set of upload slots. Its end starts the stopped
// downloads again from where they stopped and lets the queue run.
namespace qv {

class Servent;

void Set_Transfers_Paused(Servent& S, bool paused);
bool Transfers_Paused(const Servent& S);

} // namespace qv
