#pragma once
// The user-activity layer: makes an activity the current one, so that the user's other devices can
// offer to continue it, and withdraws it again.
//
// Backends: KTUserActivityAdvertiserLinux (this desktop has no activity hand-over; it keeps and logs
// what would be advertised) and a recording fake in the tests. Main thread only.

#include "KTUserActivity.h"

#include <memory>

class KTUserActivityAdvertiser {
public:
    virtual ~KTUserActivityAdvertiser() = default;

    // Makes the activity current, replacing whichever was current before.
    virtual void becomeCurrent(const KTUserActivity& activity) = 0;
    // Resigns the activity when it is current and withdraws it for good.
    virtual void invalidate(const KTUserActivity& activity) = 0;

    // The backend of this platform.
    static std::shared_ptr<KTUserActivityAdvertiser> makeDefault();
};
