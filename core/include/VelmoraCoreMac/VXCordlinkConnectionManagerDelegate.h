#pragma once
// What a cordlink connection manager tells its delegate (the USB transport manager). Every call
// comes on the main thread; the first argument is the sending manager.
//
// Device numbers are usbmuxd's; the loop-back channel has none (std::nullopt). The channel comes
// with every call so that a receiver can tell clients apart by channel when there is no number.

#include "VelmoraCoreMacExport.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class KTDeviceChannel;
class VXCentral;
class VXCordlinkConnectionManager;

class VELMORA_EXPORT VXCordlinkConnectionManagerDelegate {
public:
    virtual ~VXCordlinkConnectionManagerDelegate() = default;

    // A client described itself (frame 100). info holds "info": the description, the property-list
    // dictionary the client sent, as a QVariantMap (its client record is under "usbClient").
    virtual void didConnectToDeviceID(VXCordlinkConnectionManager* manager, std::optional<std::uint32_t> deviceID,
                                      const QVariantMap& info, const std::shared_ptr<KTDeviceChannel>& channel) = 0;

    // A channel ended or its device was detached. info is always absent today.
    virtual void didDisconnectFromDeviceID(VXCordlinkConnectionManager* manager, std::optional<std::uint32_t> deviceID,
                                           const std::optional<QVariantMap>& info,
                                           const std::shared_ptr<KTDeviceChannel>& channel) = 0;

    // The managers of this framework never send the next three; they belong to the protocol.
    virtual void didReceiveVXCentral(VXCordlinkConnectionManager* manager, const std::shared_ptr<VXCentral>& central,
                                     std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) = 0;
    virtual void didSendClientDataWithDeviceID(VXCordlinkConnectionManager* manager, std::optional<std::uint32_t> deviceID,
                                               const std::shared_ptr<KTDeviceChannel>& channel) = 0;
    virtual void didReceiveZippedFile(VXCordlinkConnectionManager* manager, const QByteArray& file, const QString& name,
                                      std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) = 0;
};
