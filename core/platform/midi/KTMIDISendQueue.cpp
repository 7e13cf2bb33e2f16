/*
 * Runs a bounded byte ring between any thread that enqueues MIDI messages and one sender thread
 * that passes them to the sink. enqueue() copies a length-prefixed message into the ring under the
 * mutex and wakes the thread; run() takes one message at a time and calls the sink with the mutex
 * released. The destructor asks the thread to stop after what is queued, waits a bounded time, and
 * detaches it if the sink has not returned; State is shared with the thread, so a detached thread
 * keeps its ring and sink.
 */
#include "KTMIDISendQueue.h"

#include "KTLog.h"

#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The state lives as long as the thread that uses it, which may outlive the queue (see the
// destructor).
struct KTMIDISendQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    // A byte ring: each message is a 16-bit length (little-endian) followed by its bytes.
    std::vector<std::uint8_t> ring;
    std::size_t head = 0;  // next byte to read
    std::size_t used = 0;
    bool stopping = false;
    bool done = false;
    Sink sink;
    std::thread thread;

    void put(std::uint8_t byte)
    {
        // Writes just past the last queued byte, wrapping; enqueue() has already checked for room,
        // so used never exceeds the ring's size.
        ring[(head + used) % ring.size()] = byte;
        ++used;
    }

    std::uint8_t take()
    {
        const std::uint8_t byte = ring[head];
        head = (head + 1) % ring.size();
        --used;
        return byte;
    }

    void run()
    {
        std::array<std::uint8_t, kMaxMessageBytes> message{};
        std::unique_lock lock(mutex);
        for (;;) {
            // Sleeps until there is something to send or the queue stops; while stopping, the loop
            // goes on until the ring is empty, so accepted messages still reach the sink.
            wake.wait(lock, [this] { return stopping || used > 0; });
            if (used == 0)
                break;
            // Length is read low byte first, as enqueue() wrote it; enqueue() refuses anything
            // over kMaxMessageBytes, so it fits message.
            std::size_t length = take();
            length |= static_cast<std::size_t>(take()) << 8;
            for (std::size_t i = 0; i < length; ++i)
                message[i] = take();
            // Released around the sink, so enqueue() and the destructor are not held up by a sink
            // that waits.
            lock.unlock();
            sink(std::span<const std::uint8_t>(message.data(), length));
            lock.lock();
        }
        done = true;
        finished.notify_all();
    }
};

KTMIDISendQueue::KTMIDISendQueue(const QString& threadName, Sink sink, std::size_t capacityBytes, int shutdownWaitMs)
    : state_(std::make_shared<State>()), shutdownWaitMs_(shutdownWaitMs)
{
    state_->ring.resize(capacityBytes);
    state_->sink = std::move(sink);
    const QByteArray name = threadName.toUtf8();
    // The lambda holds its own reference to the state, so ring, sink and thread object outlive the
    // queue if the thread is detached.
    state_->thread = std::thread([state = state_, name] {
        // Linux keeps at most 15 characters of a thread name.
        pthread_setname_np(pthread_self(), name.left(15).constData());
        state->run();
    });
}

KTMIDISendQueue::~KTMIDISendQueue()
{
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    // done is set only after the ring has been emptied, so this waits for every accepted message.
    const bool finished = state_->finished.wait_for(lock, std::chrono::milliseconds(shutdownWaitMs_),
                                                    [this] { return state_->done; });
    lock.unlock();
    if (finished) {
        state_->thread.join();
        return;
    }
    qCWarning(lcMidi) << "a MIDI output did not take its messages within" << shutdownWaitMs_
                      << "ms (is the JACK server still running?); leaving its sender thread behind";
    state_->thread.detach();
}

bool KTMIDISendQueue::enqueue(std::span<const std::uint8_t> message)
{
    if (message.empty() || message.size() > kMaxMessageBytes)
        return false;
    {
        std::lock_guard lock(state_->mutex);
        State& state = *state_;
        // Room is needed for the bytes plus the two-byte length, e.g. a 3-byte note needs 5 free
        // bytes.
        if (state.stopping || state.ring.size() - state.used < message.size() + 2)
            return false;
        state.put(static_cast<std::uint8_t>(message.size() & 0xFF));
        state.put(static_cast<std::uint8_t>(message.size() >> 8));
        for (std::uint8_t byte : message)
            state.put(byte);
    }
    state_->wake.notify_one();
    return true;
}
