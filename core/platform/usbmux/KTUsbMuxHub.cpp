/*
 * Holds the parts of the USB hub that do not depend on a backend: the log form of a device event,
 * and a factory that builds the libusbmuxd backend.
 */
#include "KTUsbMuxHub.h"

#include "KTLog.h"
#include "KTUsbMuxHubLinux.h"

QVariantMap KTUsbMuxDeviceEvent::userInfo() const
{
    QVariantMap properties{
        {QStringLiteral("DeviceID"), static_cast<qulonglong>(deviceID)},
        {QStringLiteral("SerialNumber"), serialNumber},
        {QStringLiteral("ProductID"), static_cast<qulonglong>(productID)},
    };
    // ConnectionType is left out, rather than set empty, when the backend could not name it.
    if (connectionType)
        properties.insert(QStringLiteral("ConnectionType"), *connectionType);
    // DeviceID appears at the top level and again inside Properties, the shape the service
    // reports.
    return {
        {QStringLiteral("DeviceID"), static_cast<qulonglong>(deviceID)},
        {QStringLiteral("Properties"), properties},
    };
}

std::shared_ptr<KTUsbMuxHub> KTUsbMuxHub::create()
{
    auto hub = std::make_shared<KTUsbMuxHubLinux>();
    qCInfo(lcUsb).noquote() << "USB devices through libusbmuxd at" << hub->description();
    return hub;
}

KTUsbMuxHub::~KTUsbMuxHub() = default;
