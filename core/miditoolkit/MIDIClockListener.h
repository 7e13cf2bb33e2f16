#pragma once
// Counts incoming MIDI clock (24 messages per quarter note from the tempo listener) into quarter
// notes, a running count of 1 to 4, and sixteenth-note beats of six clocks, and tells its beat
// observers. It counts only while its real-time listener plays; it follows that listener's start,
// continue and stop, and its tempo listener's end of clock.
//
// Made by the tempo listener, which owns it; it holds its real-time listener weakly. Used from one
// thread (the main thread, where the tempo listener runs); no lock.

#include "MIDIBeatObserver.h"
#include "MIDIObserverList.h"
#include "MIDISystemRealTimeObserver.h"
#include "MIDITempoObserver.h"

#include <cstdint>
#include <memory>

class MIDISystemRealTimeListener;
class MIDITempoListener;

class MIDIClockListener : public MIDIBeatObserver, public MIDITempoObserver, public MIDISystemRealTimeObserver {
public:
    // Registers the new listener as an observer of srtListener and a tempo observer of tempoListener.
    static std::shared_ptr<MIDIClockListener> create(const std::shared_ptr<MIDISystemRealTimeListener>& srtListener,
                                                     std::uint8_t quantumsPerQuarterNote,
                                                     MIDITempoListener& tempoListener);
    ~MIDIClockListener() override;
    MIDIClockListener(const MIDIClockListener&) = delete;
    MIDIClockListener& operator=(const MIDIClockListener&) = delete;

    std::uint8_t quantumsPerQuarterNote() const { return quantumsPerQuarterNote_; }

    // Position of the current clock within the quarter note (1 to quantumsPerQuarterNote − 1, then 0).
    virtual std::uint8_t quarterNoteQuantumCounter() const { return quarterNoteQuantumCounter_; }
    virtual void setQuarterNoteQuantumCounter(std::uint8_t value) { quarterNoteQuantumCounter_ = value; }
    // Every clock message handled.
    virtual std::uint64_t quantumCounter() const { return quantumCounter_; }
    virtual void setQuantumCounter(std::uint64_t value) { quantumCounter_ = value; }
    // Sixteenth-note beats since the last start.
    virtual std::uint64_t sppMIDIBeatCounter() const { return sppMIDIBeatCounter_; }
    virtual void setSppMIDIBeatCounter(std::uint64_t value) { sppMIDIBeatCounter_ = value; }
    // Position of the current clock within the sixteenth note, 1 to 6.
    virtual std::uint8_t sppMIDIBeatQuantumCounter() const { return sppMIDIBeatQuantumCounter_; }
    virtual void setSppMIDIBeatQuantumCounter(std::uint8_t value) { sppMIDIBeatQuantumCounter_ = value; }
    // The quarter-note count, 1 to 4 once running.
    virtual std::uint8_t fourCount() const { return fourCount_; }
    virtual void setFourCount(std::uint8_t value) { fourCount_ = value; }

    // One clock message; time is its host time, 0 when it had none.
    virtual void receivedClockQuantum(std::uint64_t time);

    void addObserver(const std::shared_ptr<MIDIBeatObserver>& observer) { observers_.add(observer); }
    void removeObserver(const MIDIBeatObserver& observer) { observers_.remove(observer); }
    void removeAllObservers() { observers_.removeAll(); }

    // Both restart the quarter note: the next clock is its first.
    void midiClockFollowerMode();
    void midiClockLeaderEnabled() override;

    void startSRT(MIDISystemRealTimeListener& listener) override;
    void stopSRT(MIDISystemRealTimeListener& listener) override;
    void continueSRT(MIDISystemRealTimeListener& listener) override;

    using MIDIBeatObserver::isEqualTo;
    using MIDIBeatObserver::stopSRT;
    using MIDISystemRealTimeObserver::isEqualTo;
    using MIDITempoObserver::isEqualTo;

private:
    MIDIClockListener(const std::shared_ptr<MIDISystemRealTimeListener>& srtListener, std::uint8_t quantumsPerQuarterNote);

    const std::uint8_t quantumsPerQuarterNote_;
    std::uint8_t quarterNoteQuantumCounter_ = 0;
    std::uint64_t quantumCounter_ = 0;
    std::uint64_t sppMIDIBeatCounter_ = 0;
    std::uint8_t sppMIDIBeatQuantumCounter_ = 0;
    std::uint8_t fourCount_ = 0;
    // A start or continue waits to be announced on the next first clock of a quarter note.
    bool sendStart_ = false;
    bool sendContinue_ = false;
    std::weak_ptr<MIDISystemRealTimeListener> srtListener_;
    MIDIObserverList<MIDIBeatObserver> observers_;
};
