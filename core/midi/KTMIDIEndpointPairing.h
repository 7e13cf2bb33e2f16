#pragma once
// How the MIDI manager's clock-test and full modes connect to the system's other endpoints, once a
// second: each step adds only what is not connected yet, and prints "<prefix><description>" for a
// connection that cannot be made. Main thread only.

#include "KTMIDIClient.h"

#include <QString>

namespace KTMIDIEndpointPairing {

// Clock test: every source of the system as an input, under the tag "clockSrc_<unique ID>".
void connectClockSources(KTMIDIClient& client, const KTMIDIReceiver& receiver);

// Full mode: every source as an output connection and every destination as an input connection,
// each under its own name (so endpoints of one name pair with ours).
void connectEndpointsByName(KTMIDIClient& client, const KTMIDIReceiver& receiver);

}  // namespace KTMIDIEndpointPairing
