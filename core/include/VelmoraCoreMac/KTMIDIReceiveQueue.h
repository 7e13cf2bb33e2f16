#pragma once
// Hands what a MIDI input receives from the MIDI library's thread (RtMidi's ALSA thread, JACK's
// process thread) to the main thread. push() checks and decodes each message on the library thread
// and keeps it; the first message of a burst queues one call to the main thread, which hands
// everything kept so far to the receiver as one batch, in arrival order.
//
// Every message pushed counts as received, also those that are not handed on: system exclusive and
// active sensing are dropped silently (nothing here reads them); a message that is not one complete
// MIDI message is dropped and counted, and the main thread logs the count, at most once a second.
// When the main thread falls KTInputLimits::kMaxPendingMIDIEvents behind, further messages are
// dropped and counted the same way.
//
// Lives on the main thread. The input that owns it must stop its library thread from calling push()
// before destroying it; a batch not yet handed over is then dropped.

#include "KTLogRateLimiter.h"
#include "KTMIDIEvent.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

// Called on the main thread with the messages one input received since the last call: events are
// those decoded and kept, received counts every message that arrived, events included.
using KTMIDIReceiver = std::function<void(std::span<const KTMIDIEvent> events, std::uint64_t received)>;

class KTMIDIReceiveQueue : public QObject {
public:
    // inputName names the input in log lines.
    KTMIDIReceiveQueue(const QString& inputName, KTMIDIReceiver receiver);
    ~KTMIDIReceiveQueue() override;

    // From one thread at a time. Allocates nothing but the queued call of a burst's first message.
    void push(std::span<const std::uint8_t> message, double arrivalTime);

    std::uint64_t malformedCount() const;
    std::uint64_t overflowCount() const;

private:
    void drain();

    QString inputName_;
    KTMIDIReceiver receiver_;
    mutable std::mutex mutex_;
    std::vector<KTMIDIEvent> pending_;
    std::vector<KTMIDIEvent> handing_;
    bool drainQueued_ = false;
    std::uint64_t received_ = 0;
    std::uint64_t malformed_ = 0;
    std::uint64_t overflow_ = 0;
    std::uint64_t malformedLogged_ = 0;
    std::uint64_t overflowLogged_ = 0;
    KTLogRateLimiter logLimiter_;
};
