#pragma once
// One registration for an incoming MIDI clock with the MIDI engine (KTMIDIManager): the weak
// registrar (the base class) and its callbacks. The engine keeps at most one container per
// registrar and never changes a container it has handed to a notification pass: a registration
// that changes callbacks puts a changed copy in its place, so a pass on the receive thread never
// reads a callback while a registration on another thread writes it.

#include "KTObservationContainer.h"

#include <cstdint>
#include <functional>

class KTTempoChangeObservationContainer : public KTObservationContainer {
public:
    // true on start, false on stop. Kept with the registration; the engine calls it for neither.
    using StartStopBlock = std::function<void(bool started)>;
    // The transport position in sixteenth notes and its bar (from 1), beat within the bar (1 to 4)
    // and sixteenth within the beat (1 to 4).
    using PositionChangeBlock =
        std::function<void(double position, std::int32_t bar, std::int32_t beat, std::int32_t beatDivision)>;
    // Beats per minute, rounded to one decimal.
    using TempoChangeBlock = std::function<void(double bpm)>;
    // The running total of clock ticks (24 per quarter note).
    using QuantiomChangeBlock = std::function<void(std::uint64_t total)>;

    std::int32_t priority() const { return priority_; }
    void setPriority(std::int32_t priority) { priority_ = priority; }
    const StartStopBlock& midiStartStopBlock() const { return midiStartStopBlock_; }
    void setMidiStartStopBlock(StartStopBlock block) { midiStartStopBlock_ = std::move(block); }
    const PositionChangeBlock& midiPositionChangeBlock() const { return midiPositionChangeBlock_; }
    void setMidiPositionChangeBlock(PositionChangeBlock block) { midiPositionChangeBlock_ = std::move(block); }
    const TempoChangeBlock& midiTempoChangeBlock() const { return midiTempoChangeBlock_; }
    void setMidiTempoChangeBlock(TempoChangeBlock block) { midiTempoChangeBlock_ = std::move(block); }
    const QuantiomChangeBlock& midiQuantiomChangeBlock() const { return midiQuantiomChangeBlock_; }
    void setMidiQuantiomChangeBlock(QuantiomChangeBlock block) { midiQuantiomChangeBlock_ = std::move(block); }

private:
    std::int32_t priority_ = 0;
    StartStopBlock midiStartStopBlock_;
    PositionChangeBlock midiPositionChangeBlock_;
    TempoChangeBlock midiTempoChangeBlock_;
    QuantiomChangeBlock midiQuantiomChangeBlock_;
};
