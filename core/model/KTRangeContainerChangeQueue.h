#pragma once
// The range-container changes on their way to the main loop. Each time a container takes a
// position with broadcasting on (on the main thread, or on the playback thread during a transition)
// a typed record of the change joins this one queue; once per turn of the main loop the queue is
// drained on the main thread and each record, in the order they joined, goes
//   1. to the change observers (the MIDI mapping), and
//   2. to the notification centre as "NotificationRangeContainerDidChangeValue", when anyone
//      observes that name (its user info is made only then).
// A change therefore reaches MIDI on a later turn than the move that made it, and moves that arrive
// together go out each with its own position, in the order they were made.
//
// A call can wait its turn in the same line (enqueueCall): it runs after every change that joined
// before it and before every change that joins after it. A client's raw MIDI command uses this to
// leave behind the moves the client sent before it.
//
// The buffers are reserved once and reused, and the turn is asked for through KTLoopTurnCall, so a
// steady stream of changes allocates nothing here. One per process (defaultQueue()), never
// destroyed. enqueue...() from any thread; observers are added, removed and called on the main thread.

#include "KTMidiRangeContainer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class KTLoopTurnCall;

// One change of one container, as the notification carries it.
struct KTRangeContainerChange {
    std::shared_ptr<KTMidiRangeContainer> rangeContainer;
    // The control the move came through; null when the container was moved on its own.
    std::shared_ptr<KTMidiAxisDataWrapper> dataWrapper;
    KTRangePosition newValue;
    // Empty when the container had no position before.
    KTRangePosition oldValue;
};

class KTRangeContainerChangeQueue {
public:
    using Observer = std::function<void(const KTRangeContainerChange& change)>;
    // A call waiting in line: function(context, bytes). Plain data, so that waiting allocates nothing.
    using CallFunction = void (*)(void* context, const std::array<std::uint8_t, 3>& bytes);

    // Removes its observer when dropped. Move-only.
    class [[nodiscard]] ObserverToken {
    public:
        ObserverToken() = default;
        ObserverToken(ObserverToken&& other) noexcept;
        ObserverToken& operator=(ObserverToken&& other) noexcept;
        ObserverToken(const ObserverToken&) = delete;
        ObserverToken& operator=(const ObserverToken&) = delete;
        ~ObserverToken();
        void reset();
        bool isActive() const { return queue_ != nullptr; }

    private:
        friend class KTRangeContainerChangeQueue;
        ObserverToken(KTRangeContainerChangeQueue* queue, std::uint64_t id) : queue_(queue), id_(id) {}
        KTRangeContainerChangeQueue* queue_ = nullptr;
        std::uint64_t id_ = 0;
    };

    static KTRangeContainerChangeQueue& defaultQueue();

    KTRangeContainerChangeQueue();
    ~KTRangeContainerChangeQueue();
    KTRangeContainerChangeQueue(const KTRangeContainerChangeQueue&) = delete;
    KTRangeContainerChangeQueue& operator=(const KTRangeContainerChangeQueue&) = delete;

    void enqueue(std::shared_ptr<KTMidiRangeContainer> rangeContainer, std::shared_ptr<KTMidiAxisDataWrapper> dataWrapper,
                 std::span<const double> newValue, std::span<const double> oldValue);
    void enqueueCall(CallFunction function, void* context, const std::array<std::uint8_t, 3>& bytes);
    // True while something (a change or a call) waits for the next drain.
    bool hasPending() const;

    // Observers are called in the order they were added.
    ObserverToken addObserver(Observer observer);

    // Hands every waiting record on now (the loop turn does this by itself).
    void drain();

private:
    struct Entry {
        KTRangeContainerChange change;
        CallFunction call = nullptr;
        void* context = nullptr;
        std::array<std::uint8_t, 3> bytes{};
    };
    struct ObserverEntry {
        std::uint64_t id;
        Observer observer;
    };

    void removeObserver(std::uint64_t id);
    void post(const KTRangeContainerChange& change);
    // Under mutex_: the entry the next change or call fills.
    Entry& appendLocked();

    mutable std::mutex mutex_;
    std::vector<Entry> pending_;
    std::size_t pendingCount_ = 0;
    // Main thread only.
    std::vector<Entry> draining_;
    bool isDraining_ = false;
    // A deque: an observer added from inside an observer call leaves the others where they are.
    std::deque<ObserverEntry> observers_;
    bool observersRemoved_ = false;
    std::uint64_t nextObserverID_ = 1;
    std::unique_ptr<KTLoopTurnCall> turn_;
};
