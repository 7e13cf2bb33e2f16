#pragma once
// Told by a clock listener of the quarter notes and sixteenth-note beats of incoming MIDI clock.
// Every operation does nothing unless overridden.

#include <cstdint>

class MIDIBeatObserver {
public:
    virtual ~MIDIBeatObserver() = default;
    // A start (isContinue false) or continue arrived; play begins on the next quarter note.
    virtual void preparePlay(bool isContinue) {}
    // The first clock of the quarter note on which a start or continue takes effect.
    virtual void startFirstBeat(bool isContinue) {}
    virtual void stopSRT() {}
    // A sixteenth-note beat (six clocks, the song-position unit) began; counted from 0 after a start.
    virtual void receivedBeatEvent(std::uint64_t beat) {}
    // Every clock message: its host time (0 when unknown), the quarter-note count (1 to 4), the
    // sixteenth-note beat and the number of clocks handled so far.
    virtual void receivedQuantum(std::uint64_t time, std::uint8_t quarterNote, std::uint64_t beat, std::uint64_t quantum) {}
    // The first clock of a quarter note while playing, with its count 1 to 4.
    virtual void receivedQuarterNoteBeat(std::uint8_t quarterNote) {}
    virtual bool isEqualTo(const MIDIBeatObserver& other) const { return this == &other; }
};
