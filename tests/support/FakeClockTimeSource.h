#pragma once
// A time source for the internal clock whose time moves only when a test says so: a simulated
// second passes at once, and a test can see when the clock's thread has caught up (it sleeps, and
// to which deadline) instead of waiting for a wall-clock time.

#include "KTClockTimeSource.h"

#include <condition_variable>
#include <mutex>

class FakeClockTimeSource : public KTClockTimeSource {
public:
    // The time starts far from 0, so nothing can pass for an origin by accident.
    static constexpr Nanoseconds kStart = std::chrono::seconds(1000);

    Nanoseconds now() const override;
    void sleepUntil(std::optional<Nanoseconds> deadline) override;
    void wake() override;

    // Moves the time on and wakes the clock's thread when that reaches its deadline.
    void advance(Nanoseconds by);

    // True once the clock's thread has settled into a sleep to exactly this deadline (empty:
    // without one): nothing due that it has not handled.
    bool sleepsUntil(std::optional<Nanoseconds> deadline) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Nanoseconds now_ = kStart;
    bool wakeRequested_ = false;
    bool sleeping_ = false;
    std::optional<Nanoseconds> deadline_;
};
