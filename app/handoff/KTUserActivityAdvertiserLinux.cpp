/*
 * Linux backend of the user-activity layer: makeDefault returns it, becomeCurrent stores the
 * activity and logs it, and invalidate clears the stored one and logs the withdrawal.
 */
#include "KTUserActivityAdvertiserLinux.h"

#include "VelmoraCoreMac/KTLog.h"

std::shared_ptr<KTUserActivityAdvertiser> KTUserActivityAdvertiser::makeDefault()
{
    return std::make_shared<KTUserActivityAdvertiserLinux>();
}

void KTUserActivityAdvertiserLinux::becomeCurrent(const KTUserActivity& activity)
{
    current_ = activity;
    qCInfo(lcApp).noquote() << "[KTHandoffMac] advertising" << activity.activityType << "titled" << activity.title
                            << "(no activity hand-over on this system; kept locally)";
}

void KTUserActivityAdvertiserLinux::invalidate(const KTUserActivity& activity)
{
    // Matched by type only; a withdrawal of another type leaves the current activity in place.
    if (current_ && current_->activityType == activity.activityType)
        current_.reset();
    qCInfo(lcApp).noquote() << "[KTHandoffMac] withdrew" << activity.activityType;
}
