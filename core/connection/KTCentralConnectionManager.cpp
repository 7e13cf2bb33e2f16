/*
 * Process-wide hub that lists the clients of both transports, the USB cordlink manager and the
 * Bluetooth manager. The constructor creates both transport singletons and installs itself as
 * their delegate and accepted-client test. Transport callbacks vet each new client for duplicates
 * and API version, then list it. Every change to clients_ goes through clientsDidChange, which
 * rebuilds the accepted set and the peripheral map and moves each USB channel's accepted client.
 * Disconnects remove the client, tell its transport and the delegates, and post a notification.
 */
#include "KTCentralConnectionManager.h"

#include "KTCentralConnectionManagerUSBDelegate.h"
#include "KTCentralConnectionTypeManager.h"
#include "KTCentralCordlinkManager.h"
#include "KTCentralTransmissionManager.h"
#include "KTDeviceChannel.h"
#include "KTLocalizedString.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTNotificationCenter.h"
#include "KTSharedSlot.h"
#include "KTUpdateRequiredAlert.h"
#include "KTUserDefaults.h"
#include "StringUtilities.h"
#include "VXBluetoothClient.h"
#include "VXCentralBluetoothManager.h"
#include "VXUSBClient.h"
#include "VelmoraUtils.h"

#include <QDateTime>

#include <algorithm>

// Posted through the default notification center after a client is accepted, and after any
// disconnect.
const char KTHandoffMacClientConnectedNotification[] = "KTHandoffMacClientConnectedNotification";
const char KTHandoffMacClientDisconnectedNotification[] = "KTHandoffMacClientDisconnectedNotification";

namespace {

// Holds the single hub returned by sharedInstance().
KTSharedSlot<KTCentralConnectionManager> gSharedConnectionManager;

QString channelText(std::optional<std::uint32_t> deviceID)
{
    return deviceID ? QStringLiteral("device #%1").arg(*deviceID) : QStringLiteral("the loop-back channel");
}

}  // namespace

void KTCentralConnectionManager::instantiateWithProductToSendOut(const QString& product, const QString& version)
{
    // The transmission manager's shared instance is dereferenced, so it must exist before this is
    // called.
    setSharedInstance(std::make_unique<KTCentralConnectionManager>(product, version,
                                                                   *KTCentralTransmissionManager::sharedInstance()));
}

KTCentralConnectionManager* KTCentralConnectionManager::sharedInstance()
{
    return gSharedConnectionManager.get();
}

void KTCentralConnectionManager::setSharedInstance(std::unique_ptr<KTCentralConnectionManager> hub)
{
    // The new hub is fully built before it reaches the slot, so it has already taken the transport
    // delegates; the destructor of the hub it replaces relies on that.
    gSharedConnectionManager.reset(std::move(hub));
}

KTCentralConnectionManager::KTCentralConnectionManager(const QString& product, const QString& version,
                                                       KTCentralTransmissionManager& transmissionManager)
    : transmissionManager_(transmissionManager)
{
    // Transports call this test to learn whether a client is in acceptedClients_; it captures
    // this, which is why the destructor clears it.
    const auto accepted = [this](const std::shared_ptr<VXClient>& client) { return isAcceptedClient(client); };
    KTCentralCordlinkManager::instantiateWithProductToSendOut(product, version);
    // If no cordlink manager comes back, usb_ stays unset and removeClient has no USB transport to
    // tell.
    if (KTCentralCordlinkManager* usb = KTCentralCordlinkManager::shared()) {
        usb->setDelegate(this);
        usb->setAcceptedClientTest(accepted);
        usb->setTransmissionManager(&transmissionManager_);
        usb_ = usb;
    }
    VXCentralBluetoothManager::instantiateWithProductToSendOut(product, version);
    if (VXCentralBluetoothManager* bluetooth = VXCentralBluetoothManager::sharedInstance()) {
        bluetooth->setDelegate(this);
        bluetooth->setAcceptedClientTest(accepted);
        bluetooth->setTransmissionManager(&transmissionManager_);
        bluetooth_ = bluetooth;
    }
}

KTCentralConnectionManager::~KTCentralConnectionManager()
{
    // Its USB clients are no longer accepted on their channels.
    const QList<std::shared_ptr<VXClient>> previous = std::exchange(clients_, {});
    // With clients_ now empty, this releases every channel still held by one of the old clients
    // and leaves both lookup tables empty.
    clientsDidChange(previous);
    // A hub made after this one has taken the slots over already; leave them to it.
    KTCentralCordlinkManager* usb = KTCentralCordlinkManager::shared();
    if (usb && usb->delegate() == this) {
        usb->setDelegate(nullptr);
        usb->setAcceptedClientTest({});
    }
    VXCentralBluetoothManager* bluetooth = VXCentralBluetoothManager::sharedInstance();
    if (bluetooth && bluetooth->delegate() == this) {
        bluetooth->setDelegate(nullptr);
        bluetooth->setAcceptedClientTest({});
    }
}

QList<std::shared_ptr<VXUSBClient>> KTCentralConnectionManager::usbClients() const
{
    // Keeps only the entries whose dynamic type is VXUSBClient, in list order.
    return VelmoraUtils::filteredArrayWithObjectsOfClass<VXUSBClient>(clients_);
}

QList<std::shared_ptr<VXBluetoothClient>> KTCentralConnectionManager::bluetoothClients() const
{
    return VelmoraUtils::filteredArrayWithObjectsOfClass<VXBluetoothClient>(clients_);
}

bool KTCentralConnectionManager::alreadyConnectedToDeviceID(std::optional<std::uint32_t> deviceID) const
{
    // A missing device ID never matches, not even clients that have none themselves.
    if (!deviceID)
        return false;
    return std::any_of(clients_.cbegin(), clients_.cend(),
                       [&](const std::shared_ptr<VXClient>& client) { return client->deviceID() == deviceID; });
}

bool KTCentralConnectionManager::alreadyConnectedToClientWithUniqueIdentifier(const std::optional<QString>& uniqueIdentifier) const
{
    // An empty identifier is treated as none, so two unnamed clients are never taken for the same
    // one.
    if (!uniqueIdentifier || uniqueIdentifier->isEmpty())
        return false;
    return std::any_of(clients_.cbegin(), clients_.cend(), [&](const std::shared_ptr<VXClient>& client) {
        return client->uniqueIdentifier() == uniqueIdentifier;
    });
}

bool KTCentralConnectionManager::checkVersionForClient(const std::shared_ptr<VXClient>& client) const
{
    const QString apiVersion = QString::fromLatin1(kAPIVersion);
    // The client is refused only when its reported API version is newer than kAPIVersion; a
    // missing client or missing version passes.
    if (!client || !client->apiVersion() || !Utilities::isNewerThanVersion(*client->apiVersion(), apiVersion))
        return true;
    static KTLogRateLimiter limiter;
    limiter.write([&](const QString& held) {
        qCWarning(lcConnection).noquote() << QStringLiteral("[KTCentral] client speaks API %1, newer than %2: update required%3")
                                                 .arg(*client->apiVersion(), apiVersion, held);
    });
    // The log line is rate-limited, but the alert is shown on every refusal.
    KTUpdateRequiredAlert::present();
    return false;
}

void KTCentralConnectionManager::setClients(const QList<std::shared_ptr<VXClient>>& clients)
{
    // The old list is kept so clientsDidChange can release the channels its clients held.
    const QList<std::shared_ptr<VXClient>> previous = std::exchange(clients_, clients);
    clientsDidChange(previous);
}

void KTCentralConnectionManager::clientsDidChange(const QList<std::shared_ptr<VXClient>>& previous)
{
    // A channel is cleared only if its accepted client is still this old client, so a channel
    // already handed to another client keeps it.
    for (const auto& client : previous) {
        if (const auto* usb = dynamic_cast<const VXUSBClient*>(client.get()); usb && usb->channel()
            && usb->channel()->acceptedClient() == client)
            usb->channel()->setAcceptedClient(nullptr);
    }
    acceptedClients_.clear();
    bluetoothClientsByPeripheral_.clear();
    for (const auto& client : std::as_const(clients_)) {
        if (const auto* usb = dynamic_cast<const VXUSBClient*>(client.get())) {
            // A USB client counts only in state 1; a refused placeholder (state 2) stays listed
            // but is not accepted and does not claim its channel.
            if (client->state() != 1)
                continue;
            acceptedClients_.insert(client.get());
            if (usb->channel())
                usb->channel()->setAcceptedClient(client);
        } else {
            // Every non-USB client is accepted. If two clients share a peripheral, the first one
            // in the list is the one mapped.
            acceptedClients_.insert(client.get());
            auto bluetooth = std::dynamic_pointer_cast<VXBluetoothClient>(client);
            if (bluetooth && bluetooth->peripheral() && !bluetoothClientsByPeripheral_.contains(bluetooth->peripheral().get()))
                bluetoothClientsByPeripheral_.insert(bluetooth->peripheral().get(), bluetooth);
        }
    }
}

bool KTCentralConnectionManager::isAcceptedClient(const std::shared_ptr<VXClient>& client) const
{
    // Matches by pointer identity, not by device ID or identifier.
    return client && acceptedClients_.contains(client.get());
}

void KTCentralConnectionManager::didConnectToDeviceID(KTCentralCordlinkManager*, std::optional<std::uint32_t> deviceID,
                                                      const QVariantMap& info, const std::shared_ptr<KTDeviceChannel>& channel)
{
    // A repeat device ID or a channel that already has a listed client is ignored without a
    // delegate call.
    if (alreadyConnectedToDeviceID(deviceID) || usbClientWithChannel(channel)) {
        static KTLogRateLimiter limiter;
        limiter.write([&](const QString& held) {
            qCInfo(lcUsb).noquote() << "[KTCentral] description from" << channelText(deviceID) << "already listed; ignored" + held;
        });
        return;
    }
    const QVariant description = info.value(QStringLiteral("info"));
    // The client record must sit in info["info"]["usbClient"] as a map; any other shape takes the
    // placeholder path.
    const QVariant record = description.typeId() == QMetaType::QVariantMap
                                ? description.toMap().value(QStringLiteral("usbClient"))
                                : QVariant();

    if (record.typeId() != QMetaType::QVariantMap) {
        // The placeholder is listed so that later descriptions from the same device or channel hit
        // the duplicate check above.
        auto placeholder = std::make_shared<VXUSBClient>();
        placeholder->setDeviceID(deviceID);
        placeholder->setChannel(channel);
        placeholder->setState(2);
        placeholder->setErrorMessage(KTLocalizedString("Velmora Rezerud needs to be updated to connect to this client."));
        const QList<std::shared_ptr<VXClient>> previous = clients_;
        clients_.append(placeholder);
        clientsDidChange(previous);
        qCWarning(lcUsb).noquote() << "[KTCentral] description from" << channelText(deviceID)
                                   << "holds no client record; listed as refused";
        if (usbDelegate_)
            usbDelegate_->didRefuseToConnectUSBClient(this, placeholder);
        return;
    }

    // Whatever kind the record names, a client that described itself over USB is a USB client.
    auto client = std::make_shared<VXUSBClient>();
    client->initFromDictionary(record.toMap());
    client->setDeviceID(deviceID);
    client->setChannel(channel);
    // The new client is not in clients_ yet, so this can only match a different client, for
    // example one connected over Bluetooth.
    if (alreadyConnectedToClientWithUniqueIdentifier(client->uniqueIdentifier())) {
        // Connected already over the other transport (or another channel): refused, so that
        // nobody takes this channel's client for a connected one.
        qCInfo(lcUsb).noquote() << "[KTCentral] client on" << channelText(deviceID)
                                << "is connected already under its unique identifier; refused";
        // A refused client is never added to clients_, so a later description on this channel is
        // weighed anew.
        refuseUSBClient(client);
        return;
    }
    if (!checkVersionForClient(client)) {
        refuseUSBClient(client);
        return;
    }
    // State 1 must be set before acceptClient, or clientsDidChange would neither accept the client
    // nor give it the channel.
    client->setState(1);
    acceptClient(client);
    if (usbDelegate_)
        usbDelegate_->didConnectToUSBClient(this, client);
}

void KTCentralConnectionManager::didDisconnectFromDeviceID(KTCentralCordlinkManager*, std::optional<std::uint32_t> deviceID,
                                                           const std::optional<QVariantMap>&,
                                                           const std::shared_ptr<KTDeviceChannel>& channel)
{
    std::shared_ptr<VXUSBClient> gone;
    // Without a channel, the first USB client with this device ID is taken. With no device ID
    // either, that is the first USB client that has none.
    if (channel) {
        gone = usbClientWithChannel(channel);
    } else {
        for (const auto& client : usbClients()) {
            if (client->deviceID() == deviceID) {
                gone = client;
                break;
            }
        }
    }
    if (gone)
        removeClient(gone);
    // The delegate is told and the notification posted even when no client was found, in which
    // case gone is null.
    if (usbDelegate_)
        usbDelegate_->didDisconnectFromUSBClient(this, gone);
    KTNotificationCenter::defaultCenter().post(QString::fromLatin1(KTHandoffMacClientDisconnectedNotification));
}

std::shared_ptr<VXUSBClient> KTCentralConnectionManager::usbClientWithDeviceID(std::optional<std::uint32_t> deviceID) const
{
    if (!deviceID)
        return nullptr;
    // Searches from the end, so the most recently listed USB client with that device ID wins;
    // non-USB clients with the same ID are skipped.
    for (auto it = clients_.crbegin(); it != clients_.crend(); ++it) {
        if ((*it)->deviceID() == deviceID) {
            if (auto client = std::dynamic_pointer_cast<VXUSBClient>(*it))
                return client;
        }
    }
    return nullptr;
}

std::shared_ptr<VXUSBClient> KTCentralConnectionManager::usbClientWithChannel(const std::shared_ptr<KTDeviceChannel>& channel) const
{
    if (!channel)
        return nullptr;
    for (const auto& client : clients_) {
        // Returns the first USB client on that channel, counting refused placeholders, which keep
        // theirs.
        if (auto* usb = dynamic_cast<VXUSBClient*>(client.get()); usb && usb->channel() == channel)
            return std::static_pointer_cast<VXUSBClient>(client);
    }
    return nullptr;
}

void KTCentralConnectionManager::refuseUSBClient(const std::shared_ptr<VXUSBClient>& client)
{
    // Refusing only informs the delegate; the client is never listed.
    if (usbDelegate_)
        usbDelegate_->didRefuseToConnectUSBClient(this, client);
}

void KTCentralConnectionManager::acceptClient(const std::shared_ptr<VXClient>& client)
{
    const QList<std::shared_ptr<VXClient>> previous = clients_;
    clients_.append(client);
    clientsDidChange(previous);
    // Each accepted client overwrites the stored time under kLastConnectedAtKey.
    KTUserDefaults::standardUserDefaults().setObject(QDateTime::currentDateTime(), QString::fromLatin1(kLastConnectedAtKey));
    qCInfo(lcConnection) << "[KTHandoffMac] client connected on Mac — wrote lastConnectedAt marker";
    KTNotificationCenter::defaultCenter().post(QString::fromLatin1(KTHandoffMacClientConnectedNotification));
}

void KTCentralConnectionManager::removeClient(const std::shared_ptr<VXClient>& client)
{
    const QList<std::shared_ptr<VXClient>> previous = clients_;
    // removeOne drops only the first occurrence. If the client was not listed, the lists still get
    // rebuilt and the transport is still told.
    clients_.removeOne(client);
    clientsDidChange(previous);
    // The transport is chosen by the client's dynamic type; if that transport was not set up in
    // the constructor, nothing is told.
    KTCentralConnectionTypeManager* transport = dynamic_cast<VXUSBClient*>(client.get())
                                                    ? usb_
                                                    : static_cast<KTCentralConnectionTypeManager*>(bluetooth_.data());
    if (transport)
        transport->clientDidDisconnect(client);
}

void KTCentralConnectionManager::VXCentralBluetoothManagerDidStartScanning(VXCentralBluetoothManager* manager)
{
    // These Bluetooth callbacks only pass through to bluetoothDelegate_, and only when one is set.
    if (bluetoothDelegate_)
        bluetoothDelegate_->VXCentralBluetoothManagerDidStartScanning(manager);
}

void KTCentralConnectionManager::VXCentralBluetoothManagerDidStopScanning(VXCentralBluetoothManager* manager)
{
    if (bluetoothDelegate_)
        bluetoothDelegate_->VXCentralBluetoothManagerDidStopScanning(manager);
}

void KTCentralConnectionManager::VXCentralBluetoothManagerDidStartConnecting(VXCentralBluetoothManager* manager,
                                                                             const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    if (bluetoothDelegate_)
        bluetoothDelegate_->VXCentralBluetoothManagerDidStartConnecting(manager, peripheral);
}

void KTCentralConnectionManager::VXCentralBluetoothManagerDidStopConnecting(VXCentralBluetoothManager* manager,
                                                                            const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    if (bluetoothDelegate_)
        bluetoothDelegate_->VXCentralBluetoothManagerDidStopConnecting(manager, peripheral);
}

void KTCentralConnectionManager::didDidReceiveConnectionNameForPerhipheral(VXCentralBluetoothManager* manager,
                                                                           const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    if (bluetoothDelegate_)
        bluetoothDelegate_->didDidReceiveConnectionNameForPerhipheral(manager, peripheral);
}

void KTCentralConnectionManager::didReceiveClient(VXCentralBluetoothManager*, const std::shared_ptr<VXBluetoothClient>& client)
{
    // A refused Bluetooth client is neither listed nor reported to the delegate.
    if (!client || !checkVersionForClient(client))
        return;
    // A second handshake on a link brings a new record: it takes the earlier one's place, or the
    // earlier one would keep the link's messages and stay listed after the link ends.
    if (const auto earlier = clientForPeripheral(client->peripheral()); earlier && earlier != client)
        removeClient(earlier);
    // Unlike the USB path, no delegate is called here; acceptClient still stores the time and
    // posts the notification.
    acceptClient(client);
}

void KTCentralConnectionManager::VXCentralBluetoothManagerDidFinishConnection(VXCentralBluetoothManager* manager,
                                                                              const std::shared_ptr<VXBluetoothClient>& client)
{
    if (bluetoothDelegate_)
        bluetoothDelegate_->VXCentralBluetoothManagerDidFinishConnection(manager, client);
}

void KTCentralConnectionManager::didDisconnectFromClient(VXCentralBluetoothManager* manager,
                                                         const std::shared_ptr<VXBluetoothClient>& client)
{
    // The delegate hears of it while the client is still listed; the removal and the notification
    // follow.
    if (bluetoothDelegate_)
        bluetoothDelegate_->didDisconnectFromClient(manager, client);
    if (client)
        removeClient(client);
    KTNotificationCenter::defaultCenter().post(QString::fromLatin1(KTHandoffMacClientDisconnectedNotification));
}

std::shared_ptr<VXBluetoothClient> KTCentralConnectionManager::clientForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    if (!peripheral)
        return nullptr;
    // Returns null for a peripheral with no mapped client.
    return bluetoothClientsByPeripheral_.value(peripheral.get());
}
