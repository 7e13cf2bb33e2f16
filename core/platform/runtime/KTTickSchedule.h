#pragma once
// The deadlines of a repeating timer that keeps its mean rate: tick n is due at start + n × interval,
// each deadline computed from the start in nanoseconds, so neither rounding nor a late wake-up ever
// adds up. A timer serves tick 0 at the start; after serving a tick it waits for the next deadline
// still ahead. When it wakes so late that further deadlines have passed, those ticks are merged
// into the one just served (never run in a burst), and the timer stays on the same grid.

#include <chrono>
#include <cstdint>

class KTTickSchedule {
public:
    using Clock = std::chrono::steady_clock;

    KTTickSchedule() = default;
    // intervalSeconds: a smaller interval than a nanosecond, or no number, counts as one nanosecond;
    // one longer than a Qt timer can wait (24.8 days) as that.
    KTTickSchedule(Clock::time_point start, double intervalSeconds);

    Clock::time_point start() const { return start_; }
    Clock::time_point deadline(std::int64_t tick) const;
    // The tick to serve after tick `served` was served at `now`: the first one due after now, and
    // never one at or before `served`.
    std::int64_t nextTick(std::int64_t served, Clock::time_point now) const;

private:
    Clock::time_point start_{};
    double intervalNanoseconds_ = 1.0;
};
