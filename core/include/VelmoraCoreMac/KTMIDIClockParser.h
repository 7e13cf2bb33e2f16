#pragma once
// Turns the timing clock of an incoming MIDI clock (24 ticks per quarter note) into events: a
// tempo averaged over the last 24 tick intervals, the running tick total, and a beat event on
// every 6th tick (one sixteenth note). Start, stop, continue and song position pointer messages
// are turned into events by the receiver (KTMIDIManager), through emit(), so that every event of
// one clock reaches the handler in arrival order.
//
// Does no I/O and reads no clock unless asked to: the receiver passes each tick's arrival time.
// Not thread-safe; one receiving context feeds it.

#include "VelmoraCoreMacExport.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class VELMORA_EXPORT KTMIDIClockParser {
public:
    struct Event {
        enum class Kind { tempo, songPosition, quantum, start, stop, continueTransport, beat };

        static Event tempo(double bpm) { return {Kind::tempo, bpm, 0, 0}; }
        // spp: the song position pointer's beat count (sixteenth notes since the song's start).
        static Event songPosition(std::uint16_t spp) { return {Kind::songPosition, 0, spp, 0}; }
        static Event quantum(std::uint64_t total) { return {Kind::quantum, 0, 0, total}; }
        static Event start() { return {Kind::start, 0, 0, 0}; }
        static Event stop() { return {Kind::stop, 0, 0, 0}; }
        static Event continueTransport() { return {Kind::continueTransport, 0, 0, 0}; }
        static Event beat() { return {Kind::beat, 0, 0, 0}; }

        friend bool operator==(const Event&, const Event&) = default;

        Kind kind;
        double bpm;
        std::uint16_t spp;
        std::uint64_t total;
    };
    using Emit = std::function<void(const Event& event)>;

    explicit KTMIDIClockParser(Emit emit);

    // One timing clock message that arrived at arrivalTime (seconds since 1 January 2001, as
    // referenceDateNow()). Emits, in this order: the tempo when 24 intervals are known, the new
    // tick total, and a beat on every 6th tick.
    void handleClockTick(double arrivalTime);
    void handleClockTick() { handleClockTick(referenceDateNow()); }

    // Start: the tick count and the tempo measurement begin again.
    void reset();
    // Stop: the time until the next tick is a pause, not a tick interval, so it is not measured.
    // The tick count and the intervals already measured stay.
    void forgetLastTickTime() { lastClockTickTime_.reset(); }

    const Emit& emit() const { return emit_; }
    std::uint64_t ticksPerQuarterNote() const { return kTicksPerQuarterNote; }
    std::uint64_t ticksPerBeatEvent() const { return kTicksPerBeatEvent; }
    std::int64_t bpmSmoothingWindow() const { return kBpmSmoothingWindow; }
    std::uint64_t clockTickCount() const { return clockTickCount_; }
    std::optional<double> lastClockTickTime() const { return lastClockTickTime_; }
    // The most recent tick intervals in seconds, oldest first.
    const std::vector<double>& recentClockIntervals() const { return recentClockIntervals_; }

    // Seconds since 1 January 2001 by the system clock.
    static double referenceDateNow();

    static constexpr std::uint64_t kTicksPerQuarterNote = 24;
    static constexpr std::uint64_t kTicksPerBeatEvent = 6;
    static constexpr std::int64_t kBpmSmoothingWindow = 24;
    // Ticks further apart than this are a clock that paused (a sender that stopped its clock
    // without a Stop message, or a stalled connection), not a tempo: half a second between ticks
    // is 5 beats per minute, slower than any sequencer sends.
    static constexpr double kLongestClockInterval = 0.5;

private:
    void send(const Event& event);

    Emit emit_;
    std::uint64_t clockTickCount_ = 0;
    std::optional<double> lastClockTickTime_;
    std::vector<double> recentClockIntervals_;
};
