#pragma once
// MIDI::Atomic: one value behind a read-write lock. Readers get a copy and may read together; a
// write or an in-place change holds the lock alone, and an in-place change releases it however
// it ends (also by an exception).

#include "MIDI.h"
#include "ThreadLock.h"

#include <memory>
#include <utility>

template <typename T>
class MIDI::Atomic {
public:
    explicit Atomic(T wrappedValue) : value_(std::move(wrappedValue)) {}
    Atomic(const Atomic&) = delete;
    Atomic& operator=(const Atomic&) = delete;

    T wrappedValue() const
    {
        const Held held(*lock_, false);
        return value_;
    }

    void setWrappedValue(T value)
    {
        const Held held(*lock_, true);
        value_ = std::move(value);
    }

    // Calls change with the value itself under the write lock; returns what change returns.
    template <typename Change>
    decltype(auto) modifyWrappedValue(Change&& change)
    {
        const Held held(*lock_, true);
        return std::forward<Change>(change)(value_);
    }

private:
    struct Held {
        Held(ThreadLock& lock, bool write) : lock(lock)
        {
            if (write)
                lock.lockWrite();
            else
                lock.lockRead();
        }
        ~Held() { lock.unlock(); }
        ThreadLock& lock;
    };

    T value_;
    const std::unique_ptr<ThreadLock> lock_ = std::make_unique<RWThreadLock>();
};
