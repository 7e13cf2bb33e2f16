/*
 * Lets one log line through per interval across threads and counts the calls it turns away,
 * handing that count to the next caller let through. resetAllForTesting bumps a process-wide
 * generation; each limiter notices it on its next allow() call.
 */
#include "KTLogRateLimiter.h"

#include <chrono>

namespace {

std::atomic<quint64> resetGeneration{0};

}  // namespace

void KTLogRateLimiter::resetAllForTesting()
{
    resetGeneration.fetch_add(1, std::memory_order_relaxed);
}

bool KTLogRateLimiter::allow(quint64* suppressedSinceLast)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const quint64 generation = resetGeneration.load(std::memory_order_relaxed);
    // A changed generation clears the deadline, so the first call after a reset passes at once
    // whatever interval was running.
    if (generation_.exchange(generation, std::memory_order_relaxed) != generation)
        nextAllowedMs_.store(0, std::memory_order_relaxed);
    qint64 next = nextAllowedMs_.load(std::memory_order_relaxed);
    // Only the thread that moves the deadline on writes the line; the others count themselves.
    if (now < next || !nextAllowedMs_.compare_exchange_strong(next, now + intervalMs_)) {
        suppressed_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Taken and zeroed in one step. Example: interval 1000 ms, a line at 0, five calls before 1000
    // turned away, then a call at 1200 passes with *suppressedSinceLast = 5.
    const quint64 held = suppressed_.exchange(0, std::memory_order_relaxed);
    if (suppressedSinceLast)
        *suppressedSinceLast = held;
    return true;
}
