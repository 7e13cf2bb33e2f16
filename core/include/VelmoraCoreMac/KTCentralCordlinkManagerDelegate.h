#pragma once
// What the USB transport manager asks of and tells its delegate, the connection hub. Every call
// comes on the main thread; the first argument of the two events is the sending manager.
//
// Every channel, the loop-back channel included, is passed along: the loop-back channel has no
// device number, so the channel is what ties a client to its messages and to its end.

#include "VelmoraCoreMacExport.h"

#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class KTCentralCordlinkManager;
class KTDeviceChannel;
class VXUSBClient;

class VELMORA_EXPORT KTCentralCordlinkManagerDelegate {
public:
    virtual ~KTCentralCordlinkManagerDelegate() = default;

    // A client described itself on the channel (and has been sent our description already). info
    // holds "info": the description dictionary the client sent; its client record is under
    // "usbClient". deviceID is absent for the loop-back channel.
    virtual void didConnectToDeviceID(KTCentralCordlinkManager* manager, std::optional<std::uint32_t> deviceID,
                                      const QVariantMap& info, const std::shared_ptr<KTDeviceChannel>& channel) = 0;
    // The channel ended or its device was detached. info is always absent.
    virtual void didDisconnectFromDeviceID(KTCentralCordlinkManager* manager, std::optional<std::uint32_t> deviceID,
                                           const std::optional<QVariantMap>& info,
                                           const std::shared_ptr<KTDeviceChannel>& channel) = 0;
    // The listed USB client with that device number (the last one), or null; null for no number.
    virtual std::shared_ptr<VXUSBClient> usbClientWithDeviceID(std::optional<std::uint32_t> deviceID) const = 0;
    // The listed USB client that described itself on the channel, or null. Asked for every data
    // frame, so it must be cheap.
    virtual std::shared_ptr<VXUSBClient> usbClientWithChannel(const std::shared_ptr<KTDeviceChannel>& channel) const = 0;
};
