#pragma once
// The USB device multiplexing service (usbmuxd): notices of devices attached and detached, and
// streams to a TCP port on an attached device. One backend talks to the system's usbmuxd through
// libusbmuxd (KTUsbMuxHubLinux); tests use KTFakeUsbMuxHub.

#include "KTDeviceChannelError.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

struct KTUsbMuxDeviceEvent {
    // The service's number for the device, valid while it stays attached.
    std::uint32_t deviceID = 0;
    // "USB" or "Network"; absent when the service did not say.
    std::optional<QString> connectionType;
    QString serialNumber;
    std::uint32_t productID = 0;

    // {"DeviceID", "Properties": {"DeviceID", "ConnectionType", "SerialNumber", "ProductID"}}, the
    // form the service reports it in; used for log lines.
    QVariantMap userInfo() const;
};

struct KTUsbMuxConnectResult {
    // Without an error: a connected stream socket that the caller now owns and must close.
    int descriptor = -1;
    std::optional<KTDeviceChannelError> error;
};

class KTUsbMuxHub : public QObject {
    Q_OBJECT
public:
    // The libusbmuxd backend, with one log line naming the service address it will use.
    static std::shared_ptr<KTUsbMuxHub> create();

    ~KTUsbMuxHub() override;

    // Starts watching the service; later calls do nothing. Devices already attached are reported
    // afterwards like new ones, never from within this call. When the service is not running the
    // backend logs it once and reports devices when it starts.
    virtual void startWatching() = 0;

    // Asks the service for a stream to a TCP port of an attached device. Blocks until the device
    // answers: call it on a serial queue, never on the main thread. Safe from any thread.
    virtual KTUsbMuxConnectResult connectToDevice(std::uint32_t deviceID, std::uint16_t port) = 0;

    // Names the service (its address), for log lines.
    virtual QString description() const = 0;

Q_SIGNALS:
    // Both are emitted on the main thread.
    void deviceAttached(const KTUsbMuxDeviceEvent& event);
    void deviceDetached(std::uint32_t deviceID);
};
