/*
 * Records each call with its activity type, keeps every activity made current, and tracks the
 * current one.
 */
#include "FakeUserActivityAdvertiser.h"

namespace velmora::test {

void FakeUserActivityAdvertiser::becomeCurrent(const KTUserActivity& activity)
{
    calls_.append(QStringLiteral("becomeCurrent ") + activity.activityType);
    madeCurrent_.append(activity);
    current_ = activity;
}

void FakeUserActivityAdvertiser::invalidate(const KTUserActivity& activity)
{
    calls_.append(QStringLiteral("invalidate ") + activity.activityType);
    // Only an activity of the current one's type clears it; any other type leaves it as it is.
    if (current_ && current_->activityType == activity.activityType)
        current_.reset();
}

}  // namespace velmora::test
