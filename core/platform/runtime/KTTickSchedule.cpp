#include "KTTickSchedule.h"

#include <algorithm>
#include <cmath>

namespace {

// The longest interval: what a Qt timer can wait (2^31 - 1 ms, 24.8 days).
constexpr double kLongestNanoseconds = 2147483647.0 * 1e6;

}  // namespace

KTTickSchedule::KTTickSchedule(Clock::time_point start, double intervalSeconds)
    : start_(start), intervalNanoseconds_(intervalSeconds * 1e9 >= 1.0 ? std::min(intervalSeconds * 1e9, kLongestNanoseconds) : 1.0)
{
}

KTTickSchedule::Clock::time_point KTTickSchedule::deadline(std::int64_t tick) const
{
    // A double holds every nanosecond count below 2^53 (104 days) exactly.
    return start_ + std::chrono::nanoseconds(std::llround(static_cast<double>(tick) * intervalNanoseconds_));
}

std::int64_t KTTickSchedule::nextTick(std::int64_t served, Clock::time_point now) const
{
    std::int64_t next = served + 1;
    if (deadline(next) > now)
        return next;
    const double elapsed = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
    next = std::max(next, static_cast<std::int64_t>(std::floor(elapsed / intervalNanoseconds_)));
    // The division may land one tick short of the rounding deadline() does.
    while (deadline(next) <= now)
        ++next;
    return next;
}
