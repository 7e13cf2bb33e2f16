#pragma once
// The internal MIDI-style clock: 24 ticks per quarter note at bpm, counted, each announced on the
// main thread as the notification "MIDIQN" (no sender; user info {"MIDIQN": count as quint64}).
// When the MIDI engine relays an external MIDI clock, the clock gives way: its own timer stops,
// clockSource becomes externalClock, and the engine's tick total is announced instead.
//
// Threads. The ticks come from a thread of the clock's own ("com.velmoraapps.clock", made by the
// first start()) that sleeps to absolute deadlines on a monotonic clock: tick k of a run falls at
// start + k x period, so timer jitter never accumulates into drift, and ticks whose deadline passed
// while the thread was held up are counted at once. Nothing runs on that thread but counting; it
// hands the announcement to the main thread, one at a time: a slow main loop gets one posting
// with the newest count rather than a queue of stale ones. The engine's callbacks arrive on its
// MIDI receive thread. The clock's fields are atomics, and the timer's state (running, start,
// period, ticks of this run) sits under one small lock of the clock's own, held only to read or
// change those few fields, never while a callback or a posting runs.
//
// Collaborators come in through the constructor: the notification centre to post on, the MIDI
// engine to follow (null: no external clock for the clock's life) and the time source.

#include "KTClockSource.h"
#include "KTClockTimeSource.h"

#include <QtGlobal>

#include <memory>

class KTMIDIManager;
class KTNotificationCenter;

// Name of the tick notification and the key of its count.
inline constexpr char MIDIQN[] = "MIDIQN";

// Ticks per minute from beats per minute (24 ticks to the quarter note).
inline double bpmToQuantiom(double bpm)
{
    return bpm * 24.0;
}
// Seconds per tick from ticks per minute.
inline double quantiomToSecondsInterval(double ticksPerMinute)
{
    return 60.0 / ticksPerMinute;
}

class KTClock {
public:
    static constexpr double kDefaultBpm = 120.0;
    // The tempi the clock takes: every one gives a tick period from 1 microsecond to 1 hour,
    // which the deadline arithmetic holds exactly. Outside, bpm is refused and stays as it was.
    static constexpr double kMinimumBpm = 60.0 / (24.0 * 3600.0);
    static constexpr double kMaximumBpm = 60.0 / (24.0 * 1e-6);
    static constexpr const char* kQueueLabel = "com.velmoraapps.clock";

    // The process's clock, made on first use with the MIDI engine's shared instance as it is at
    // that moment, the monotonic time source and the default notification centre. Never destroyed.
    static KTClock* shared();

    // Registers with the engine for clock ticks and tempo when one is given.
    KTClock(KTNotificationCenter& center, KTMIDIManager* engine, std::shared_ptr<KTClockTimeSource> timeSource);
    // Stops and joins the clock's thread; the engine drops the registration by itself.
    ~KTClock();
    KTClock(const KTClock&) = delete;
    KTClock& operator=(const KTClock&) = delete;

    // Sets isRunning and starts the internal timer unless it runs: the first tick comes at once,
    // then one every 60 / (bpm x 24) s. Does not look at clockSource.
    void start();
    // Clears isRunning and stops the timer. The count stays, so start() continues from it.
    void pause();

    KTClockSource clockSource() const;
    // externalClock stops the timer; internalClock has no other effect (the timer comes back
    // with the next start()).
    void setClockSource(KTClockSource source);
    bool isRunning() const;
    // Stores only.
    void setIsRunning(bool isRunning);
    double bpm() const;
    // A running timer starts again at the new period, with a tick at once; a stopped clock keeps
    // the tempo for the next start(). A tempo outside kMinimumBpm..kMaximumBpm (0, negative, not
    // a number) is refused with a log line.
    void setBpm(double bpm);

    // The tick count. Its own ticks go from 2^64 - 2 to 0, so the count never reads 2^64 - 1
    // unless an external total does.
    quint64 midiQN() const;
    // True while the internal timer runs.
    bool hasTimer() const;

private:
    struct Core;
    // Registers the clock for the engine's clock ticks and tempo; each callback holds the clock
    // weakly and does nothing once it is gone.
    void linkEngine(KTMIDIManager& engine);

    std::shared_ptr<Core> core_;
};
