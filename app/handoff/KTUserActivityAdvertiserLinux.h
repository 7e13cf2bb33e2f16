#pragma once
// The user-activity layer on Linux, where no service hands activities between devices: the current
// activity is kept (so the program can tell what it advertises) and every change is logged.

#include "KTUserActivityAdvertiser.h"

#include <optional>

class KTUserActivityAdvertiserLinux : public KTUserActivityAdvertiser {
public:
    void becomeCurrent(const KTUserActivity& activity) override;
    void invalidate(const KTUserActivity& activity) override;

    const std::optional<KTUserActivity>& currentActivity() const { return current_; }

private:
    std::optional<KTUserActivity> current_;
};
