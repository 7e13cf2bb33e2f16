/*
 * Receives frames for a connection manager. It accepts only end-of-stream and the frame types from
 * device info through position, and closes the channel on any other type. A device-info frame
 * whose payload is a property-list dictionary becomes a connect call to the delegate. Subclasses
 * override the frame hooks and call down here for the types they do not handle.
 */
#include "VXCordlinkConnectionManager.h"

#include "KTDeviceChannel.h"
#include "KTDeviceFrameHeader.h"
#include "KTLog.h"
#include "KTPropertyList.h"
#include "VXCordlinkConnectionManagerDelegate.h"

namespace {

// Shortest gap between two logged bad-description warnings; the ones in between are only counted.
constexpr qint64 kDescriptionWarningIntervalMs = 1000;

}  // namespace

VXCordlinkConnectionManager::VXCordlinkConnectionManager(QObject* parent) : QObject(parent)
{
}

VXCordlinkConnectionManager::~VXCordlinkConnectionManager() = default;

bool VXCordlinkConnectionManager::isKnownFrameType(std::uint32_t type)
{
    // Relies on the frame type values from kDeviceInfo to kPosition forming one unbroken run; a
    // type outside that run is refused.
    return type == KTDeviceFrameType::kEndOfStream ||
           (type >= KTDeviceFrameType::kDeviceInfo && type <= KTDeviceFrameType::kPosition);
}

bool VXCordlinkConnectionManager::shouldAcceptFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type,
                                                    std::uint32_t, std::uint32_t)
{
    if (isKnownFrameType(type))
        return true;
    qCWarning(lcUsb).noquote() << QStringLiteral("Unexpected frame of type %1 — closing channel").arg(type);
    channel->close();
    return false;
}

void VXCordlinkConnectionManager::didReceiveFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type,
                                                  std::uint32_t, std::span<const std::uint8_t> payload)
{
    if (type == KTDeviceFrameType::kDeviceInfo && !payload.empty())
        didReceiveDescription(channel, payload);
}

void VXCordlinkConnectionManager::didEnd(const std::shared_ptr<KTDeviceChannel>&, const std::optional<KTDeviceChannelError>&)
{
}

void VXCordlinkConnectionManager::didReceiveDescription(const std::shared_ptr<KTDeviceChannel>& channel,
                                                        std::span<const std::uint8_t> payload)
{
    const std::optional<QVariant> description = KTPropertyList::parse(payload);
    if (!description || description->typeId() != QMetaType::QVariantMap) {
        // The channel stays: the client may still send a good description.
        if (!descriptionWarningTimer_.isValid() || descriptionWarningTimer_.elapsed() >= kDescriptionWarningIntervalMs) {
            qCWarning(lcUsb).noquote() << "description frame of" << payload.size() << "bytes on" << channel->description()
                                       << "is not a property-list dictionary; ignored"
                                       << (suppressedDescriptionWarnings_ ? QStringLiteral("(%1 more since the last warning)").arg(suppressedDescriptionWarnings_) : QString());
            descriptionWarningTimer_.start();
            suppressedDescriptionWarnings_ = 0;
        } else {
            ++suppressedDescriptionWarnings_;
        }
        return;
    }
    // The delegate gets the parsed dictionary nested under the key "info", not the dictionary
    // itself.
    const QVariantMap info{{QStringLiteral("info"), description->toMap()}};
    if (delegate_)
        delegate_->didConnectToDeviceID(this, channel->deviceID(), info, channel);
}
