#pragma once
// Releases every shared piece the framework entry makes (hub, USB manager, Bluetooth LE manager,
// MIDI manager) and the alert presenter, so that the next test can start the framework afresh.
//
// The process keeps what outlives a framework (the change queue of range containers, the sequence
// clock, the transmission manager), and a test may end in the middle of a client's session. The
// release leaves nothing of it to the next test: transitions stop, the container changes waiting
// for the main loop go out through this test's MIDI manager, the clients still listed end their
// transmitting indicators and this test's observers hear of it, and with the transports goes the
// mapping of container changes to MIDI that they installed.

#include <cstdint>

namespace velmora::test {

// Starts the framework as the program does (product "Velmora Rezerud", version 1.2, API 2.1) with
// USB kept quiet: a usbmuxd of its own that lists no device, and the loop-back cycle sent to a port
// nothing listens on (an UnusedLoopbackPort's, which the caller keeps until the release).
void startFrameworkWithQuietUsb(std::uint16_t closedPort);

void releaseFramework();

}  // namespace velmora::test
