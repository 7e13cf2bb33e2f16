#pragma once
// The lock behind MIDI::Atomic: many readers together or one writer alone. Header-only because the
// atomic wrapper is a template that every user instantiates.

#include <pthread.h>

#include <system_error>

class ThreadLock {
public:
    virtual ~ThreadLock() = default;
    virtual void lockRead() = 0;
    virtual void lockWrite() = 0;
    virtual void unlock() = 0;
};

class RWThreadLock final : public ThreadLock {
public:
    // A lock the system cannot make (out of memory or lock resources) throws std::system_error, so
    // no wrapper exists without its lock.
    RWThreadLock()
    {
        if (const int error = pthread_rwlock_init(&lock_, nullptr))
            throw std::system_error(error, std::generic_category(), "pthread_rwlock_init");
    }
    ~RWThreadLock() override { pthread_rwlock_destroy(&lock_); }
    RWThreadLock(const RWThreadLock&) = delete;
    RWThreadLock& operator=(const RWThreadLock&) = delete;

    void lockRead() override { pthread_rwlock_rdlock(&lock_); }
    void lockWrite() override { pthread_rwlock_wrlock(&lock_); }
    void unlock() override { pthread_rwlock_unlock(&lock_); }

private:
    pthread_rwlock_t lock_;
};
