#pragma once
// MIDI::SafeDispatchTimer: a repeating timer whose handler runs on a serial queue of ours, and
// whose start and stop may be called in any order and any number of times. Made stopped; start()
// or restart() run it: the handler runs at once and then every rate.secondsValue() seconds.
//
// start, restart, stop, setRate and setEventHandler are called from one thread (not necessarily
// the queue's); what they change on the timer is done on the queue, in call order, so a handler
// never runs at the same time as its replacement is installed. Destruction waits for a handler
// that is running on the queue to end, so it must not happen on a thread the queue waits for.
//
// The ticks keep the rate exactly on average: each is due at the start plus a whole number of
// intervals (KTTickSchedule), and the timer is armed afresh for the next deadline after every tick.
// A tick that comes so late that further deadlines have passed stands for them too, as a strict
// dispatch timer merges the fires it could not deliver; the ticks after it stay on the grid.
//
// Limitation: Qt timers wake in whole milliseconds, so a tick comes up to a millisecond after its
// deadline (never early), an interval below 1 ms ticks at most once a millisecond (the rest merged;
// never a 0 ms timer, which would spin the queue), and the leeway is kept for callers but not
// applied: the timer is always a precise one.

#include "KTTickSchedule.h"
#include "MIDI.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

class KTSerialQueue;

class MIDI::SafeDispatchTimer {
public:
    class Rate {
    public:
        enum class Kind { hertz, seconds };

        static constexpr Rate hertz(double ticksPerSecond) { return Rate(Kind::hertz, ticksPerSecond); }
        static constexpr Rate seconds(double secondsBetweenTicks) { return Rate(Kind::seconds, secondsBetweenTicks); }

        Kind kind() const { return kind_; }
        double value() const { return value_; }
        // The interval in seconds, never below 10^-9; a frequency below 0.00001 Hz counts as that.
        // A value that is not a number takes the bound it fails: 100000 s for hertz, 10^-9 s for
        // seconds.
        double secondsValue() const;

        bool operator==(const Rate&) const = default;

    private:
        constexpr Rate(Kind kind, double value) : kind_(kind), value_(value) {}
        Kind kind_;
        double value_;
    };

    // The queue is not owned; when it goes first, the timer goes with it and the calls here do nothing.
    SafeDispatchTimer(Rate rate, KTSerialQueue* queue, std::chrono::nanoseconds leeway, std::function<void()> eventHandler);
    ~SafeDispatchTimer();
    SafeDispatchTimer(const SafeDispatchTimer&) = delete;
    SafeDispatchTimer& operator=(const SafeDispatchTimer&) = delete;

    void start();
    // Applies the current rate from now: the handler runs at once, then every new interval.
    void restart();
    void stop();
    // Kept only; it takes effect at the next restart().
    void setRate(Rate rate) { rate_ = rate; }
    void setEventHandler(std::function<void()> handler);

    Rate rate() const { return rate_; }
    std::chrono::nanoseconds leeway() const { return leeway_; }
    std::chrono::nanoseconds& leeway() { return leeway_; }
    void setLeeway(std::chrono::nanoseconds leeway) { leeway_ = leeway; }
    bool running() const { return running_; }

private:
    void onQueue(std::function<void()> fn);
    void resumeOnQueue();
    void tickOnQueue();
    void armForNextTick();

    Rate rate_;
    std::chrono::nanoseconds leeway_;
    bool running_ = false;
    // Lives on the queue's thread, a child of the queue's context object; the handler is touched
    // only there.
    QPointer<QTimer> timer_;
    std::function<void()> handler_;
    // Queue side: the interval of the running schedule, the schedule since the last start, the tick
    // served last, and whether a tick is awaited (false once stopped, also from inside the handler).
    double queueIntervalSeconds_ = 1.0;
    KTTickSchedule schedule_;
    std::int64_t servedTick_ = 0;
    bool ticking_ = false;
};

template <>
struct std::hash<MIDI::SafeDispatchTimer::Rate> {
    std::size_t operator()(const MIDI::SafeDispatchTimer::Rate& rate) const noexcept
    {
        // 0.0 and -0.0 compare equal, so they must hash alike.
        const double value = rate.value() == 0 ? 0.0 : rate.value();
        return std::hash<double>()(value) * 31 + static_cast<std::size_t>(rate.kind());
    }
};
