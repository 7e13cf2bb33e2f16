#pragma once
// Where the internal clock's thread reads the time and sleeps. The real source is the system's
// monotonic clock; tests put in one whose time they move by hand, so a simulated second passes
// at once and nothing depends on how fast the machine is.
//
// A source serves one clock: wake() is remembered until the next sleep, so a wake that comes
// while the clock's thread is busy is never lost, and whoever else slept on the same source
// could take it away.

#include <chrono>
#include <memory>
#include <optional>

class KTClockTimeSource {
public:
    using Nanoseconds = std::chrono::nanoseconds;

    virtual ~KTClockTimeSource();

    // Monotonic; the origin is the source's own.
    virtual Nanoseconds now() const = 0;
    // Blocks until now() reaches the deadline (never, without one) or until wake(); returns at
    // once when wake() was called since the last sleep returned.
    virtual void sleepUntil(std::optional<Nanoseconds> deadline) = 0;
    // Any thread.
    virtual void wake() = 0;

    // The system's monotonic clock (CLOCK_MONOTONIC: it does not jump with the wall clock).
    static std::shared_ptr<KTClockTimeSource> monotonic();
};
