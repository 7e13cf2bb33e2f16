#pragma once
// The connection hub: the one owner of the connected clients of both transports. It makes the USB
// manager and the Bluetooth LE manager and is the delegate of both; it judges every new client
// (duplicates, the API version check against "2.1"), lists the accepted ones, writes the Handoff
// marker date and posts the client connected/disconnected notifications. Bluetooth LE progress goes
// on to bluetoothDelegate unchanged, USB client events to usbDelegate.
//
// Clients are known by identity (the record object): a USB client by the channel it described
// itself on (and its device number, when it has one), a Bluetooth LE client by its peripheral.
// Messages of a transport are handled only for clients this hub accepted: a listed Bluetooth LE
// client, or a listed USB client of state 1. When a client leaves, its configuration's
// transitions stop and its transmitting indicator ends.
//
// The version check never blocks: a too-new client is refused at once and the alert is handed to
// KTAlertPresenter.
//
// Main thread only.

#include "KTCentralCordlinkManagerDelegate.h"
#include "VXCentralBluetoothManagerDelegate.h"
#include "VelmoraCoreMacExport.h"

#include <QList>
#include <QString>

#include <memory>

class KTCentralConnectionManagerUSBDelegate;
class VXBluetoothClient;
class VXClient;

// Posted on the default centre, with no sender and no user info, when a client of either transport
// was accepted or left. The values are the names themselves.
VELMORA_EXPORT extern const char KTHandoffMacClientConnectedNotification[];
VELMORA_EXPORT extern const char KTHandoffMacClientDisconnectedNotification[];

class VELMORA_EXPORT KTCentralConnectionManager : public KTCentralCordlinkManagerDelegate, public VXCentralBluetoothManagerDelegate {
public:
    // The API version this side speaks; a client speaking a newer one is refused.
    static constexpr const char* kAPIVersion = "2.1";
    // The date of the last accepted client (the Handoff coordinator reads it).
    static constexpr const char* kLastConnectedAtKey = "com.velmoraapps.handoff.lastConnectedAt";

    // Makes a new hub and makes it the shared one, destroying the previous hub. The USB manager is
    // made only once per process; the new hub takes over its delegate slot.
    static void instantiateWithProductToSendOut(const QString& product, const QString& version);
    // The shared hub, or null before the first instantiateWithProductToSendOut().
    static KTCentralConnectionManager* sharedInstance();
    // Replaces (and destroys) the shared hub; null empties the slot (tests).
    VELMORA_INTERNAL static void setSharedInstance(std::unique_ptr<KTCentralConnectionManager> hub);

    KTCentralConnectionManager(const QString& product, const QString& version);
    KTCentralConnectionManager() = delete;
    ~KTCentralConnectionManager() override;
    KTCentralConnectionManager(const KTCentralConnectionManager&) = delete;
    KTCentralConnectionManager& operator=(const KTCentralConnectionManager&) = delete;

    // Accepted clients of both transports in the order of acceptance, and the refused USB
    // placeholders of state 2 until their channel ends.
    const QList<std::shared_ptr<VXClient>>& clients() const { return clients_; }
    void setClients(const QList<std::shared_ptr<VXClient>>& clients) { clients_ = clients; }

    // Held as raw pointers, single; their owner clears them before going away.
    VXCentralBluetoothManagerDelegate* bluetoothDelegate() const { return bluetoothDelegate_; }
    void setBluetoothDelegate(VXCentralBluetoothManagerDelegate* delegate) { bluetoothDelegate_ = delegate; }
    KTCentralConnectionManagerUSBDelegate* usbDelegate() const { return usbDelegate_; }
    void setUsbDelegate(KTCentralConnectionManagerUSBDelegate* delegate) { usbDelegate_ = delegate; }

    // New lists, in list order; usbClients() includes the refused placeholders.
    QList<std::shared_ptr<VXUSBClient>> usbClients() const;
    QList<std::shared_ptr<VXBluetoothClient>> bluetoothClients() const;
    // False for no device number; true when any listed client carries that number.
    bool alreadyConnectedToDeviceID(std::optional<std::uint32_t> deviceID) const;
    // False for an absent or empty identifier; true when any listed client carries it.
    bool alreadyConnectedToClientWithUniqueIdentifier(const std::optional<QString>& uniqueIdentifier) const;
    // True for a client without an API version or with one no newer than "2.1". Otherwise the
    // "Update required." alert is handed to the presenter and the answer is false at once.
    bool checkVersionForClient(const std::shared_ptr<VXClient>& client) const;
    // Whether messages of the client are handled: listed, and of state 1 when it is a USB client.
    bool isAcceptedClient(const std::shared_ptr<VXClient>& client) const;

    // --- the USB manager's delegate
    void didConnectToDeviceID(KTCentralCordlinkManager* manager, std::optional<std::uint32_t> deviceID,
                              const QVariantMap& info, const std::shared_ptr<KTDeviceChannel>& channel) override;
    void didDisconnectFromDeviceID(KTCentralCordlinkManager* manager, std::optional<std::uint32_t> deviceID,
                                   const std::optional<QVariantMap>& info,
                                   const std::shared_ptr<KTDeviceChannel>& channel) override;
    std::shared_ptr<VXUSBClient> usbClientWithDeviceID(std::optional<std::uint32_t> deviceID) const override;
    std::shared_ptr<VXUSBClient> usbClientWithChannel(const std::shared_ptr<KTDeviceChannel>& channel) const override;

    // --- the Bluetooth LE manager's delegate
    void VXCentralBluetoothManagerDidStartScanning(VXCentralBluetoothManager* manager) override;
    void VXCentralBluetoothManagerDidStopScanning(VXCentralBluetoothManager* manager) override;
    void VXCentralBluetoothManagerDidStartConnecting(VXCentralBluetoothManager* manager,
                                                     const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;
    void VXCentralBluetoothManagerDidStopConnecting(VXCentralBluetoothManager* manager,
                                                    const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;
    void didDidReceiveConnectionNameForPerhipheral(VXCentralBluetoothManager* manager,
                                                   const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;
    // Judged and listed here, not forwarded: the application hears of the client from the
    // VXCentralBluetoothManagerDidFinishConnection that follows.
    void didReceiveClient(VXCentralBluetoothManager* manager, const std::shared_ptr<VXBluetoothClient>& client) override;
    void VXCentralBluetoothManagerDidFinishConnection(VXCentralBluetoothManager* manager,
                                                      const std::shared_ptr<VXBluetoothClient>& client) override;
    // Forwarded first; then the client leaves the list.
    void didDisconnectFromClient(VXCentralBluetoothManager* manager, const std::shared_ptr<VXBluetoothClient>& client) override;
    // Answered here, not forwarded: the first listed Bluetooth LE client of the peripheral.
    std::shared_ptr<VXBluetoothClient> clientForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;

private:
    void refuseUSBClient(const std::shared_ptr<VXUSBClient>& client);
    // Lists the client, writes the marker date and posts the connected notification.
    void acceptClient(const std::shared_ptr<VXClient>& client);
    // The client leaves: off the list, its transitions and transmitting indicator stop.
    void removeClient(const std::shared_ptr<VXClient>& client);

    QList<std::shared_ptr<VXClient>> clients_;
    VXCentralBluetoothManagerDelegate* bluetoothDelegate_ = nullptr;
    KTCentralConnectionManagerUSBDelegate* usbDelegate_ = nullptr;
};
