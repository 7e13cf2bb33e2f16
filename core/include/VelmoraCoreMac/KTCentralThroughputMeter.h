#pragma once
// Counts the MIDI messages sent to the virtual source and tells how many went out during the last
// second, for the window's level meter; keeps a short text for the last one.
//
// Callers record only messages that went out (the sends of KTMIDIManager say so). Thread-safe: any
// thread may record, count and reset. The text of the last message is made when it is read, so
// recording formats nothing and allocates nothing.
//
// Time is counted in whole milliseconds of the clock (the stamp rounded to the nearest one): a
// message counts from the millisecond it was recorded in through the same millisecond one second
// later. The messages of each millisecond share one counter in a ring that covers the window, so a
// record or a count does a fixed amount of work and the memory stays the same whatever the rate.

#include "VelmoraCoreMacExport.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class VELMORA_EXPORT KTCentralThroughputMeter {
public:
    // Seconds on a clock that only moves forward.
    using Clock = std::function<double()>;

    // The one meter of the process, made on first use (exactly once, from any thread).
    static KTCentralThroughputMeter* shared();

    // clock empty: the system's monotonic clock. Tests pass their own.
    explicit KTCentralThroughputMeter(Clock clock = {});
    KTCentralThroughputMeter(const KTCentralThroughputMeter&) = delete;
    KTCentralThroughputMeter& operator=(const KTCentralThroughputMeter&) = delete;

    // "CC <controller> · <value>"; the channel is not part of the text.
    void recordController(std::uint64_t controller, std::uint64_t value, std::uint64_t channel);
    // "Note On <note> · <velocity>" or "Note Off ..."; the channel is not part of the text.
    void recordNote(std::uint64_t note, std::uint64_t velocity, std::uint64_t channel, bool isNoteOn);
    // "PC <program>" and "Bend <value>", kept as numbers until the text is read.
    void recordProgramChange(std::uint64_t program, std::uint64_t channel);
    void recordPitchBend(std::uint64_t value, std::uint64_t channel);
    // The text as given.
    void recordRaw(const QString& description);

    // Messages recorded during the last 1.0 s (a message exactly 1.0 s old still counts).
    std::int64_t messagesPerSecond();
    // The last recorded message's text; empty when nothing was recorded since creation or reset().
    std::optional<QString> lastMessageDescription() const;
    void reset();

private:
    enum class Kind { none, controller, noteOn, noteOff, programChange, pitchBend, raw };

    // The window in milliseconds, both ends included: 1001 counters, in a ring of the next power of two.
    static constexpr std::int64_t kWindowMilliseconds = 1000;
    static constexpr std::size_t kRingSize = 1024;

    void record(Kind kind, std::uint64_t first, std::uint64_t second, const QString* raw);
    // Under lock_: moves the window's newest millisecond forward to now (never back), emptying the
    // counters that fall out of it.
    void advanceTo(std::int64_t now);
    static std::int64_t millisecondOf(double seconds);

    Clock clock_;
    mutable std::mutex lock_;
    // Messages per millisecond of the window; the counter of millisecond m is perMillisecond_[m % kRingSize].
    std::array<std::uint32_t, kRingSize> perMillisecond_{};
    // The window's newest millisecond; nothing was recorded yet while hasNewest_ is false.
    std::int64_t newest_ = 0;
    bool hasNewest_ = false;
    // The sum of the window's counters.
    std::uint64_t count_ = 0;
    Kind lastKind_ = Kind::none;
    std::uint64_t lastFirst_ = 0;
    std::uint64_t lastSecond_ = 0;
    QString lastRaw_;
};
