#pragma once
// The end of the program's process, once its main loop and its termination have run.

namespace KTProcessEnd {

// A MIDI server that never answered may still hold a thread of ours inside its library
// (KTMIDIClient::backgroundWorkPending): then the process ends here at once with the status, rather
// than wait for that thread or tear the library down under it, once the log's standard-output lines
// are written. Otherwise it returns, and main returns the status.
void endAtOnceWhileMIDIWorkIsPending(int status);

}  // namespace KTProcessEnd
