/*
 * A manually driven clock: a worker blocks in sleepUntil until the test advances time past its
 * deadline or calls wake, and sleepsUntil lets the test check that the worker has settled into a
 * given sleep.
 */
#include "FakeClockTimeSource.h"

KTClockTimeSource::Nanoseconds FakeClockTimeSource::now() const
{
    const std::lock_guard lock(mutex_);
    return now_;
}

void FakeClockTimeSource::sleepUntil(std::optional<Nanoseconds> deadline)
{
    std::unique_lock lock(mutex_);
    sleeping_ = true;
    deadline_ = deadline;
    // A nullopt deadline sleeps until wake; a wake requested before this call ends the sleep at
    // once.
    changed_.wait(lock, [&] { return wakeRequested_ || (deadline && now_ >= *deadline); });
    sleeping_ = false;
    wakeRequested_ = false;
}

void FakeClockTimeSource::wake()
{
    {
        const std::lock_guard lock(mutex_);
        wakeRequested_ = true;
    }
    changed_.notify_all();
}

void FakeClockTimeSource::advance(Nanoseconds by)
{
    {
        const std::lock_guard lock(mutex_);
        now_ += by;
    }
    changed_.notify_all();
}

bool FakeClockTimeSource::sleepsUntil(std::optional<Nanoseconds> deadline) const
{
    const std::lock_guard lock(mutex_);
    // A sleep that a wake request or the time already ends is no settled sleep.
    const bool ending = wakeRequested_ || (deadline_ && now_ >= *deadline_);
    return sleeping_ && !ending && deadline_ == deadline;
}
