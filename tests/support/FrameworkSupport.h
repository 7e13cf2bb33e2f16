#pragma once
// Releases every shared piece the framework entry makes (hub, USB manager, MIDI manager) and the
// alert presenter, so that the next test or benchmark can start the framework afresh. The
// Bluetooth LE manager is replaced by the next hub; its delegate is cleared with the hub.

namespace velmora::test {

void releaseFramework();

}  // namespace velmora::test
