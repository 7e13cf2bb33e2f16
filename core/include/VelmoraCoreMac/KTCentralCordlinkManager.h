#pragma once
// The USB transport: one per process. It owns the channel server (VXCordlinkServerConnectionManager),
// answers each client description with our own (frame 110) before the hub judges the client, tells
// its delegate (the hub) of every described and every lost channel, hands each data frame with the
// client the hub lists for its channel to the shared handling of KTCentralConnectionTypeManager,
// and sends files, tempo and position to a device.
//
// Data frames of a channel whose client the hub has not accepted (no description yet, a refused
// placeholder, a client refused for its API version) are dropped with a rate-limited line: the
// hub's acceptance test, installed on this manager, decides.
//
// Main thread only.

#include "KTCentralConnectionTypeManager.h"
#include "VXCordlinkServerConnectionManager.h"
#include "VXCordlinkServerConnectionManagerDelegate.h"
#include "VelmoraCoreMacExport.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class KTCentralCordlinkManagerDelegate;
class KTFileRepresentation;
class KTUsbMuxHub;

class VELMORA_EXPORT KTCentralCordlinkManager : public KTCentralConnectionTypeManager, public VXCordlinkServerConnectionManagerDelegate {
public:
    // The wire API version we speak and the oldest one we take, sent in our description.
    static constexpr const char* kAPIVersion = "2.1";
    static constexpr const char* kMinAPIVersion = "2.1";

    // The first call makes the shared manager (on the system's usbmuxd); later calls do nothing.
    static void instantiateWithProductToSendOut(const QString& product, const QString& version);
    // The shared manager, or null before the first instantiateWithProductToSendOut().
    static KTCentralCordlinkManager* shared();
    // Replaces (and destroys) the shared manager; null empties the slot. Tests install a manager on
    // a fake usbmuxd this way before the hub is made, and release it afterwards.
    VELMORA_INTERNAL static void setShared(std::unique_ptr<KTCentralCordlinkManager> manager);

    // Starts the channel server at once (listening for devices, the loop-back and ping cycles).
    KTCentralCordlinkManager(const QString& product, const QString& version);
    KTCentralCordlinkManager(const QString& product, const QString& version, std::shared_ptr<KTUsbMuxHub> hub,
                             VXCordlinkServerConnectionManager::Intervals intervals);
    KTCentralCordlinkManager() = delete;
    ~KTCentralCordlinkManager() override;

    // Held as a raw pointer, single; its owner clears it before going away.
    KTCentralCordlinkManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(KTCentralCordlinkManagerDelegate* delegate) { delegate_ = delegate; }
    // 1 after a description was answered, 0 after a channel was lost; nothing acts on it.
    std::uint64_t state() const { return state_; }
    VXCordlinkServerConnectionManager& connectionManager() const { return *connectionManager_; }
    const QString& versionToSendOut() const { return versionToSendOut_; }
    const QString& productToSendOut() const { return productToSendOut_; }

    // Sends the file record as compact JSON (frame 111) on the channel of that device; nothing when
    // no channel has that number. A failed send is logged.
    void sendFile(const KTFileRepresentation& file, std::optional<std::uint32_t> deviceID);
    // An IEEE 754 double, little-endian (frames 112 and 113).
    void sendTempo(double tempo, std::optional<std::uint32_t> deviceID);
    void sendPosition(double position, std::optional<std::uint32_t> deviceID);
    // This machine's host name, sent as our name.
    static QString localName();

    // The channel server's events.
    void didConnectToDeviceID(VXCordlinkConnectionManager* manager, std::optional<std::uint32_t> deviceID,
                              const QVariantMap& info, const std::shared_ptr<KTDeviceChannel>& channel) override;
    void didDisconnectFromDeviceID(VXCordlinkConnectionManager* manager, std::optional<std::uint32_t> deviceID,
                                   const std::optional<QVariantMap>& info,
                                   const std::shared_ptr<KTDeviceChannel>& channel) override;
    // Never sent by the channel server; each logs that it was called.
    void didReceiveVXCentral(VXCordlinkConnectionManager* manager, const std::shared_ptr<VXCentral>& central,
                             std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) override;
    void didSendClientDataWithDeviceID(VXCordlinkConnectionManager* manager, std::optional<std::uint32_t> deviceID,
                                       const std::shared_ptr<KTDeviceChannel>& channel) override;
    void didReceiveZippedFile(VXCordlinkConnectionManager* manager, const QByteArray& file, const QString& name,
                              std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) override;

    // Data frames, each handed on with the client listed for its channel.
    void didReceiveSyncData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                            std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) override;
    // Does nothing.
    void didReceiveClientData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                              std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) override;
    void didReceivePureMIDIData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                                std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) override;
    void didReceiveChangeData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                              std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) override;
    void didReceiveRangeData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                             std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) override;
    void didReceiveFileRepData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                               std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) override;
    // Only from a channel whose client the hub accepted.
    bool shouldReceiveFileOnChannel(const std::shared_ptr<KTDeviceChannel>& channel) const override;

    // The shared handling's entry points stay callable by their own signatures.
    using KTCentralConnectionTypeManager::didReceiveChangeData;
    using KTCentralConnectionTypeManager::didReceiveFileRepData;
    using KTCentralConnectionTypeManager::didReceivePureMIDIData;
    using KTCentralConnectionTypeManager::didReceiveRangeData;
    using KTCentralConnectionTypeManager::didReceiveSyncData;

private:
    std::shared_ptr<VXClient> clientOfChannel(const std::shared_ptr<KTDeviceChannel>& channel) const;
    void sendDouble(std::uint32_t frameType, double value, std::optional<std::uint32_t> deviceID);

    KTCentralCordlinkManagerDelegate* delegate_ = nullptr;
    std::uint64_t state_ = 0;
    std::unique_ptr<VXCordlinkServerConnectionManager> connectionManager_;
    QString versionToSendOut_;
    QString productToSendOut_;
};
