#pragma once
// The two parts of the real-stack checks, run one after the other in the VM.

#include "RealStack.h"

namespace realstack {

// The program on the ALSA sequencer with a client on the loop-back channel; then the build's tests
// of the ALSA backend (tests_midi), which skip on machines without a sequencer; then the program
// beside a hardware MIDI port whose wire drains at DIN speed.
void runAlsaChecks(Report& report, const Setup& setup);
// The program as the Bluetooth LE central on BlueZ, with a stand-in client app as the peripheral.
void runBleChecks(Report& report, const Setup& setup);

}  // namespace realstack
