#pragma once
// The slot where a test puts its own maker of a platform service (a fake backend) in place of the
// real one; empty in the running program. Safe to use from any thread.

#include <QMutex>
#include <QMutexLocker>

template <class Maker>
class KTTestOverride {
public:
    // A copy of the maker now set; empty when none is.
    Maker get() const
    {
        QMutexLocker lock(&mutex_);
        return maker_;
    }
    void set(Maker maker)
    {
        QMutexLocker lock(&mutex_);
        maker_ = std::move(maker);
    }

private:
    mutable QMutex mutex_;
    Maker maker_;
};
