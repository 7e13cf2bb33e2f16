#pragma once
// The MIDI clock receive test: a MIDI engine of its own in clock-test mode, watched by the clock
// window (KTClockHUDController). The engine the program runs on stays the shared one and keeps
// sending: the test never takes it away.
//
// Main thread only.

#include <functional>
#include <memory>

class KTConnectionTypeConfiguration;
class KTMIDIManager;

namespace KTClockReceiveTest {

using EngineFactory = std::function<std::unique_ptr<KTMIDIManager>(std::shared_ptr<KTConnectionTypeConfiguration>)>;

// The engine's clock-test mode; null (the window then says there is no engine) where the
// framework has none.
EngineFactory clockTestEngineFactory();

// Makes a clock-test engine (replacing one made before) with a default configuration that names
// the product, and shows the shared clock window reading it.
void start(const EngineFactory& factory = clockTestEngineFactory());
// Hides the clock window and releases the test's engine.
void stop();
// The test's engine, or null.
KTMIDIManager* engine();

}  // namespace KTClockReceiveTest
