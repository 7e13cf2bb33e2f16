#include "KTLogRateLimiter.h"

#include <chrono>

bool KTLogRateLimiter::allow(quint64* suppressedSinceLast)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    qint64 next = nextAllowedMs_.load(std::memory_order_relaxed);
    // Only the thread that moves the deadline on writes the line; the others count themselves.
    if (now < next || !nextAllowedMs_.compare_exchange_strong(next, now + intervalMs_)) {
        suppressed_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const quint64 held = suppressed_.exchange(0, std::memory_order_relaxed);
    if (suppressedSinceLast)
        *suppressedSinceLast = held;
    return true;
}
