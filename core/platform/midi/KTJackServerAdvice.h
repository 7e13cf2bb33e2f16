#pragma once
// What a user is told when the JACK server cannot be reached: which server was tried and, on a
// desktop where PipeWire runs (and serves JACK clients only to programs started under pw-jack),
// how to reach PipeWire's JACK server instead.

#include <QString>

namespace KTJackServerAdvice {

// The server a JACK client of this process asks for: $JACK_DEFAULT_SERVER, else "default".
QString serverName();

// True when the user's PipeWire session is up: its socket ($PIPEWIRE_REMOTE, else "pipewire-0")
// is in its runtime folder ($PIPEWIRE_RUNTIME_DIR, else $XDG_RUNTIME_DIR).
bool pipeWireSessionRunning();

// To follow a line saying that no JACK client could be opened: "JACK server tried: "<name>"" and,
// when a PipeWire session runs, the advice to start the program under pw-jack.
QString unreachableAdvice();

}  // namespace KTJackServerAdvice
