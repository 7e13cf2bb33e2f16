/*
 * Feeds each clock message through the counters and tells the beat observers what it found. Every
 * clock raises the running total and reaches receivedQuantum, but the quarter-note and
 * sixteenth-note counters move only while the real-time listener reports playing. A start resets
 * the beat, count and sixteenth-note position. Both a start and a continue are held until the next
 * first clock of a quarter note, where startFirstBeat fires before receivedQuarterNoteBeat. create
 * registers the new listener with both listeners, and the destructor undoes the real-time
 * registration.
 */
#include "MIDIClockListener.h"

#include "MIDISystemRealTimeListener.h"
#include "MIDITempoListener.h"

namespace {

// Clocks per sixteenth note: the song-position unit.
constexpr std::uint8_t kQuantumsPerBeat = 6;

}  // namespace

// The constructor is private, so the listener exists as a shared pointer before it is handed to
// the add calls. With a null srtListener nothing is registered there, and every clock takes the
// not-playing path.
std::shared_ptr<MIDIClockListener> MIDIClockListener::create(const std::shared_ptr<MIDISystemRealTimeListener>& srtListener,
                                                             std::uint8_t quantumsPerQuarterNote,
                                                             MIDITempoListener& tempoListener)
{
    std::shared_ptr<MIDIClockListener> listener(new MIDIClockListener(srtListener, quantumsPerQuarterNote));
    if (srtListener)
        srtListener->addObserver(listener);
    tempoListener.addObserver(listener);
    return listener;
}

MIDIClockListener::MIDIClockListener(const std::shared_ptr<MIDISystemRealTimeListener>& srtListener,
                                     std::uint8_t quantumsPerQuarterNote)
    : quantumsPerQuarterNote_(quantumsPerQuarterNote)
    , srtListener_(srtListener)
{
}

MIDIClockListener::~MIDIClockListener()
{
    // The tempo listener's entry for this listener is weak and lapses by itself; the tempo listener
    // may already be gone, so it is not reached from here.
    if (const auto srt = srtListener_.lock())
        srt->removeObserver(*this);
    observers_.removeAll();
}

void MIDIClockListener::receivedClockQuantum(std::uint64_t time)
{
    setQuantumCounter(quantumCounter() + 1);

    const auto srt = srtListener_.lock();
    // Not playing, or no real-time listener: only the running total moves, and observers see the
    // count and beat as they stood.
    if (!srt || srt->state() != SRTState::playing) {
        observers_.forEach([&](MIDIBeatObserver& observer) {
            observer.receivedQuantum(time, fourCount(), sppMIDIBeatCounter(), quantumCounter());
        });
        return;
    }

    setQuarterNoteQuantumCounter(static_cast<std::uint8_t>(quarterNoteQuantumCounter() + 1));
    // Example with 24 clocks per quarter note: after a start, clocks 1, 25, 49 and 73 each reach
    // position 1 and move the count from 0 to 1, 2, 3 and 4. Clock 97 brings it back to 1. Clock
    // 24 sets the position to 0, so the next clock is 1 again.
    if (quarterNoteQuantumCounter() == 1) {
        setFourCount(fourCount() < 4 ? static_cast<std::uint8_t>(fourCount() + 1) : 1);
        if (sendStart_ || sendContinue_) {
            // Read before the flags are cleared. If a start and a continue are both pending, the
            // announcement is a continue.
            const bool isContinue = sendContinue_;
            observers_.forEach([&](MIDIBeatObserver& observer) { observer.startFirstBeat(isContinue); });
            sendStart_ = false;
            sendContinue_ = false;
        }
        const std::uint8_t quarterNote = fourCount();
        observers_.forEach([&](MIDIBeatObserver& observer) { observer.receivedQuarterNoteBeat(quarterNote); });
    } else if (quarterNoteQuantumCounter() == quantumsPerQuarterNote_) {
        setQuarterNoteQuantumCounter(0);
    }

    // Sent after the quarter-note step but before the sixteenth-note step, so it carries this
    // clock's count and the beat as it stood before this clock.
    observers_.forEach([&](MIDIBeatObserver& observer) {
        observer.receivedQuantum(time, fourCount(), sppMIDIBeatCounter(), quantumCounter());
    });

    // The check comes before the increment: a sixteenth note ends once the previous clock reached
    // position 6. So clocks 1 to 6 after a start make beat 0, and clock 7 begins beat 1.
    if (sppMIDIBeatQuantumCounter() == kQuantumsPerBeat) {
        setSppMIDIBeatQuantumCounter(0);
        setSppMIDIBeatCounter(sppMIDIBeatCounter() + 1);
    }
    setSppMIDIBeatQuantumCounter(static_cast<std::uint8_t>(sppMIDIBeatQuantumCounter() + 1));
    // Position 1 is the first clock of a sixteenth note, the only clock on which its beat is
    // announced.
    if (sppMIDIBeatQuantumCounter() == 1) {
        const std::uint64_t beat = sppMIDIBeatCounter();
        observers_.forEach([&](MIDIBeatObserver& observer) { observer.receivedBeatEvent(beat); });
    }
}

// Leaves the count, the beat and the sixteenth-note position untouched.
void MIDIClockListener::midiClockFollowerMode()
{
    setQuarterNoteQuantumCounter(0);
}

void MIDIClockListener::midiClockLeaderEnabled()
{
    setQuarterNoteQuantumCounter(0);
}

void MIDIClockListener::startSRT(MIDISystemRealTimeListener&)
{
    setSppMIDIBeatCounter(0);
    setQuarterNoteQuantumCounter(0);
    // 0 so that the first quarter note after the start counts as 1.
    setFourCount(0);
    // The sixteenth note restarts too, so the first clock after a start announces beat 0. Left where
    // the last run stopped, beat 0 would never be announced and every later beat would fall off the
    // sixteenth-note grid of the new run.
    setSppMIDIBeatQuantumCounter(0);
    sendStart_ = true;
    observers_.forEach([](MIDIBeatObserver& observer) { observer.preparePlay(false); });
}

// Nothing is reset, so counting resumes from where the stop left it.
void MIDIClockListener::continueSRT(MIDISystemRealTimeListener&)
{
    sendContinue_ = true;
    observers_.forEach([](MIDIBeatObserver& observer) { observer.preparePlay(true); });
}

// Only forwards the stop; the counters keep their values for a later continue.
void MIDIClockListener::stopSRT(MIDISystemRealTimeListener&)
{
    observers_.forEach([](MIDIBeatObserver& observer) { observer.stopSRT(); });
}
