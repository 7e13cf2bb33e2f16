#pragma once
// Counts the MIDI messages sent to the virtual source and tells how many went out during the last
// second, for the window's level meter; keeps a short text for the last one.
//
// Callers record only messages that went out (the sends of KTMIDIManager say so). Thread-safe: any
// thread may record, count and reset. The text of the last message is made when it is read, so
// recording formats nothing and, once the window of stamps has grown, allocates nothing.

#include "VelmoraCoreMacExport.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class VELMORA_EXPORT KTCentralThroughputMeter {
public:
    // Seconds on a clock that only moves forward.
    using Clock = std::function<double()>;

    // The one meter of the process, made on first use.
    static KTCentralThroughputMeter* shared();

    // clock empty: the system's monotonic clock. Tests pass their own.
    explicit KTCentralThroughputMeter(Clock clock = {});
    KTCentralThroughputMeter(const KTCentralThroughputMeter&) = delete;
    KTCentralThroughputMeter& operator=(const KTCentralThroughputMeter&) = delete;

    // "CC <controller> · <value>"; the channel is not part of the text.
    void recordController(std::uint64_t controller, std::uint64_t value, std::uint64_t channel);
    // "Note On <note> · <velocity>" or "Note Off ..."; the channel is not part of the text.
    void recordNote(std::uint64_t note, std::uint64_t velocity, std::uint64_t channel, bool isNoteOn);
    // The text as given ("PC 5", "Bend 8192").
    void recordRaw(const QString& description);

    // Messages recorded during the last 1.0 s (a message exactly 1.0 s old still counts).
    std::int64_t messagesPerSecond();
    // The last recorded message's text; empty when nothing was recorded since creation or reset().
    std::optional<QString> lastMessageDescription() const;
    void reset();

private:
    enum class Kind { none, controller, noteOn, noteOff, raw };

    void record(Kind kind, std::uint64_t first, std::uint64_t second, const QString* raw);
    void prune(double now);
    void append(double stamp);

    Clock clock_;
    mutable std::mutex lock_;
    // The stamps, oldest first, in a ring that grows and never shrinks: after a burst the memory
    // stays, so the next burst records without allocating.
    std::vector<double> timestamps_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    Kind lastKind_ = Kind::none;
    std::uint64_t lastFirst_ = 0;
    std::uint64_t lastSecond_ = 0;
    QString lastRaw_;
};
