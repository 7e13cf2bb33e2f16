#pragma once
// Hands MIDI messages to a sink on a thread of its own, for a sink that may wait: RtMidi's JACK
// output spins until JACK's process cycle has room in its ring buffer, which is for ever when the
// JACK server stalls or dies. The caller never waits: when the queue is full the message is refused
// at once, so the caller can count it as failed.
//
// Thread: the queue owns one thread, named by the caller, that runs the sink; messages reach the
// sink in the order they were accepted. enqueue() may be called from any thread.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class KTMIDISendQueue {
public:
    using Sink = std::function<void(std::span<const std::uint8_t> message)>;

    // capacityBytes bounds what may wait: each message takes its length plus two bytes.
    // shutdownWaitMs bounds how long the destructor waits for a sink that does not return.
    KTMIDISendQueue(const QString& threadName, Sink sink, std::size_t capacityBytes = kDefaultCapacityBytes,
                    int shutdownWaitMs = kDefaultShutdownWaitMs);
    // Lets the messages already accepted reach the sink, then stops the thread. Limitation: a sink
    // that never returns (a dead JACK server) cannot be interrupted; its thread is then left running
    // with the sink and whatever the sink holds, until the process ends, and one line is logged.
    ~KTMIDISendQueue();
    KTMIDISendQueue(const KTMIDISendQueue&) = delete;
    KTMIDISendQueue& operator=(const KTMIDISendQueue&) = delete;

    // False, at once, when the message is empty, longer than kMaxMessageBytes, or does not fit.
    bool enqueue(std::span<const std::uint8_t> message);

    // A channel message is 3 bytes; this leaves room for short system-exclusive messages.
    static constexpr std::size_t kMaxMessageBytes = 1024;
    // About 9000 three-byte messages: far more than a controller sends between two JACK cycles.
    static constexpr std::size_t kDefaultCapacityBytes = 45 * 1024;
    static constexpr int kDefaultShutdownWaitMs = 2000;

private:
    struct State;
    std::shared_ptr<State> state_;
    int shutdownWaitMs_;
};
