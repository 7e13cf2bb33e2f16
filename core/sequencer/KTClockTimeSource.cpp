/*
 * Implements the clock's time source on std::chrono::steady_clock. A flag guarded by a mutex,
 * together with a condition variable, lets wake() end the current sleep. If no sleep is in
 * progress, the wake ends the next one instead. now() and sleepUntil share steady_clock's epoch,
 * so a deadline computed from now() converts back to the same instant.
 */
#include "KTClockTimeSource.h"

#include <condition_variable>
#include <mutex>

KTClockTimeSource::~KTClockTimeSource() = default;

namespace {

class MonotonicTimeSource final : public KTClockTimeSource {
public:
    Nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }

    void sleepUntil(std::optional<Nanoseconds> deadline) override
    {
        std::unique_lock lock(mutex_);
        // steady_clock waits are measured on CLOCK_MONOTONIC, so a change of the wall clock
        // neither stretches nor shortens a tick.
        if (deadline)
            woken_.wait_until(lock, std::chrono::steady_clock::time_point(*deadline), [this] { return wakeRequested_; });
        else
            woken_.wait(lock, [this] { return wakeRequested_; });
        // Clearing the flag consumes the wake, so one wake() call shortens at most one sleep.
        wakeRequested_ = false;
    }

    void wake() override
    {
        {
            const std::lock_guard lock(mutex_);
            wakeRequested_ = true;
        }
        // Notifying after the lock is released lets the woken thread take the mutex straight away.
        woken_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wakeRequested_ = false;
};

}  // namespace

std::shared_ptr<KTClockTimeSource> KTClockTimeSource::monotonic()
{
    return std::make_shared<MonotonicTimeSource>();
}
