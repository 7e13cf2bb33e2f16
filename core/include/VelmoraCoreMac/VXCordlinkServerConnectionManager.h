#pragma once
// The USB side's channel server. Watches usbmuxd for attached devices and connects to port 4699 of
// each USB device (again every 5.0 s while an attached device has no channel), tries a loop-back
// TCP channel to 127.0.0.1 every 2.0 s while there is none, pings every channel every 1.0 s with a
// tag from the process-wide counter, and passes received frames to its delegate by type.
//
// Threads: everything runs on the main thread except the blocking usbmuxd connection request,
// which runs on the serial queue "com.velmoraapps.velmora.notConnectedQueue" and reports back on
// the main thread. connectedChannels and the attempts under way are only touched on the main thread.
//
// Loop-back port: 4699, unless the environment variable KTCENTRAL_USB_LOOPBACK_PORT (read once, at
// the first use) or setLocalIPv4Port() names another; tests use this to run side by side. The
// device port over usbmuxd is always kDevicePort.

#include "VXCordlinkConnectionManager.h"
#include "VelmoraCoreMacExport.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class KTSerialQueue;
class KTUsbMuxHub;
class QTimer;
class VXCordlinkServerConnectionManagerDelegate;
struct KTUsbMuxDeviceEvent;

class VELMORA_EXPORT VXCordlinkServerConnectionManager : public VXCordlinkConnectionManager {
    Q_OBJECT
public:
    static constexpr std::uint16_t kDevicePort = 4699;

    // Seconds; tests shorten them.
    struct Intervals {
        double rescan = 5.0;
        double ping = 1.0;
        double localIPv4Retry = 2.0;
    };

    static std::uint16_t localIPv4Port();
    // Reads KTCENTRAL_USB_LOOPBACK_PORT afresh: its port, or kDevicePort when it is unset or empty or, with a
    // warning naming the value, when it is no port number.
    static std::uint16_t localIPv4PortFromEnvironment();
    static void setLocalIPv4Port(std::uint16_t port);

    // Starts at once: listens for devices (on hub, or on the libusbmuxd backend when none is
    // given), begins the loop-back cycle and the ping cycle.
    VXCordlinkServerConnectionManager(const QString& productIdentifier, const QString& version,
                                      std::shared_ptr<KTUsbMuxHub> hub = {});
    VXCordlinkServerConnectionManager(const QString& productIdentifier, const QString& version,
                                      std::shared_ptr<KTUsbMuxHub> hub, Intervals intervals);
    VXCordlinkServerConnectionManager() = delete;
    ~VXCordlinkServerConnectionManager() override;

    VXCordlinkServerConnectionManagerDelegate* delegate() const { return serverDelegate_; }
    void setDelegate(VXCordlinkServerConnectionManagerDelegate* delegate);

    QString productId() const { return productId_; }
    QString version() const { return version_; }
    // Channels whose connection succeeded and that have not ended or been closed, the loop-back
    // channel included, in the order they connected.
    const QList<std::shared_ptr<KTDeviceChannel>>& connectedChannels() const { return connectedChannels_; }
    // USB devices reported attached and not yet detached, without duplicates.
    const QList<std::uint32_t>& attachedDeviceIDs() const { return attachedDeviceIDs_; }
    KTSerialQueue& notConnectedQueue() const { return *notConnectedQueue_; }
    // Each is null while not running.
    QTimer* scannerTimer() const;
    QTimer* pingTimer() const;
    const std::shared_ptr<KTUsbMuxHub>& hub() const { return hub_; }

    // The last channel in connectedChannels with that device number; null for none or no number.
    std::shared_ptr<KTDeviceChannel> channelWithDeviceID(std::optional<std::uint32_t> deviceID) const;
    QList<std::uint32_t> attachedDevicesIDsThatAreNotConnected() const;
    // Closes and forgets a listed channel, without telling the delegate.
    void disconnectFromChannel(const std::shared_ptr<KTDeviceChannel>& channel);
    bool hasLocalIPv4Channel() const;

    void startListeningForDevices();
    // Skipped while the device has a channel or an attempt under way.
    void connectToUSBDeviceWithDeviceID(std::uint32_t deviceID);
    void scanForClients();
    void instantiateScannerTimer();
    void didDisconnectFromClient(std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel);
    void ping();
    void pingChannel(const std::shared_ptr<KTDeviceChannel>& channel);
    void queuePingTimer();
    void enqueueConnectToLocalIPv4Port();
    void connectToLocalIPv4Port();

    // Also skips a file frame the delegate does not want from the channel.
    bool shouldAcceptFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type, std::uint32_t tag,
                           std::uint32_t payloadSize) override;
    void didReceiveFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type, std::uint32_t tag,
                         std::span<const std::uint8_t> payload) override;
    void didEnd(const std::shared_ptr<KTDeviceChannel>& channel, const std::optional<KTDeviceChannelError>& error) override;

private:
    void deviceAttached(const KTUsbMuxDeviceEvent& event);
    void deviceDetached(std::uint32_t deviceID);
    void finishUSBConnect(std::uint32_t deviceID, const std::shared_ptr<KTDeviceChannel>& channel,
                          const std::optional<KTDeviceChannelError>& error);
    void finishLocalIPv4Connect(const std::shared_ptr<KTDeviceChannel>& channel, const std::optional<KTDeviceChannelError>& error);
    void updateScannerTimer();

    QString productId_;
    QString version_;
    QList<std::shared_ptr<KTDeviceChannel>> connectedChannels_;
    QList<std::uint32_t> attachedDeviceIDs_;
    std::unique_ptr<KTSerialQueue> notConnectedQueue_;
    QTimer* scannerTimer_ = nullptr;
    QTimer* pingTimer_ = nullptr;

    VXCordlinkServerConnectionManagerDelegate* serverDelegate_ = nullptr;
    std::shared_ptr<KTUsbMuxHub> hub_;
    Intervals intervals_;
    bool listening_ = false;
    // Channels whose connection is under way: by device number, and the loop-back one.
    QMap<std::uint32_t, std::shared_ptr<KTDeviceChannel>> connectingDeviceChannels_;
    std::shared_ptr<KTDeviceChannel> connectingLocalChannel_;
};
