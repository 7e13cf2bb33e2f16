/*
 * Implements the central side of a Bluetooth LE link: it scans for peripherals advertising one
 * service, connects to them, discovers that service's characteristics, turns on their
 * notifications, passes incoming values to per-device connection objects and writes replies back.
 * Connections and discovered peripherals are both keyed by the text of the peripheral's
 * identifier, and discoveries also keep the order in which they first appeared. A link advances
 * through didConnectPeripheral, then didDiscoverServices, then
 * didDiscoverCharacteristicsForService, then the handshake that ends in didReceiveClient. A single
 * timer guards the connect and handshake steps of the latest attempt. When a link ends, the
 * delegate is told and the whole manager is reset; links the reset cut off are remembered weakly
 * so that their later end report is still passed on once.
 */
#include "VXCentralBluetoothManager.h"

#include "KTBluetoothCentral.h"
#include "KTBluetoothCharacteristic.h"
#include "KTBluetoothMessageAssembler.h"
#include "KTBluetoothService.h"
#include "KTDispatch.h"
#include "KTLocalizedString.h"
#include "KTLog.h"
#include "KTNotificationCenter.h"
#include "KTSharedSlot.h"
#include "StringExtraction.h"
#include "VXBluetoothClient.h"
#include "VXBluetoothDataQueueData.h"
#include "VXCentral.h"
#include "VXCentralBluetoothConnection.h"
#include "VXCentralBluetoothManagerDelegate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

// Names of the notifications posted whenever the discovery list is cleared or gains a device, and
// when an attempt fails; the failure notification carries "deviceName" and "diagnostic".
const char KTCentralBluetoothDiscoveryChangedNotification[] = "KTCentralBluetoothDiscoveryChangedNotification";
const char KTCentralBluetoothConnectionFailedNotification[] = "KTCentralBluetoothConnectionFailedNotification";

namespace {

// Holds the one manager that sharedInstance returns; instantiateWithProductToSendOut and
// setSharedInstance replace its content.
KTSharedSlot<VXCentralBluetoothManager> gSharedBluetoothManager;

// The service that scan filters on and that didDiscoverServices picks out of a peripheral's
// services.
const QUuid kServiceUuid(QStringLiteral("293E27BA-4906-48DA-9D70-696E1C95BEBC"));
// The client's characteristics, by the text they are keyed by.
const QString kOutCharacteristic = QStringLiteral("0224514F-F649-4565-B7BD-F275118EE573");
// The in and realtime values arrive as notifications; out is the characteristic that writeMessage
// writes to.
const QString kInCharacteristic = QStringLiteral("7CC1EABF-FDAC-4AB3-8EC1-F5268E031202");
const QString kRealtimeCharacteristic = QStringLiteral("EE9E5C10-2C2C-4A99-9275-EF55730A67F4");
// Kept as QUuid so that didUpdateValueForCharacteristic can compare each incoming value without
// building text.
const QUuid kInUuid(kInCharacteristic);
const QUuid kRealtimeUuid(kRealtimeCharacteristic);

// Used by cleanup so that notifications are turned off on these three characteristics only.
bool isClientCharacteristic(const QString& uuid)
{
    return uuid == kOutCharacteristic || uuid == kInCharacteristic || uuid == kRealtimeCharacteristic;
}

// Yields an empty name for a null peripheral; used in log lines and in the failure notification.
QString nameOf(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    return peripheral ? peripheral->name() : QString();
}

}  // namespace

// Builds a manager with default Intervals and places it in the shared slot.
void VXCentralBluetoothManager::instantiateWithProductToSendOut(const QString& product, const QString& version)
{
    gSharedBluetoothManager.reset(std::make_unique<VXCentralBluetoothManager>(product, version));
}

VXCentralBluetoothManager* VXCentralBluetoothManager::sharedInstance()
{
    return gSharedBluetoothManager.get();
}

void VXCentralBluetoothManager::setSharedInstance(std::unique_ptr<VXCentralBluetoothManager> manager)
{
    gSharedBluetoothManager.reset(std::move(manager));
}

VXCentralBluetoothManager::VXCentralBluetoothManager(const QString& productToSendOut, const QString& versionToSendOut)
    : VXCentralBluetoothManager(productToSendOut, versionToSendOut, Intervals())
{
}

// connectionTimeout, inNotifyDelay and realtimeNotifyDelay are in seconds. The timer is
// single-shot so that a timeout fires once per attempt. The central is created last, with this
// object as its delegate.
VXCentralBluetoothManager::VXCentralBluetoothManager(const QString& productToSendOut, const QString& versionToSendOut,
                                                     Intervals intervals)
    : intervals_(intervals), productToSendOut_(productToSendOut), versionToSendOut_(versionToSendOut)
{
    ktConnectionTimeoutTimer_.setSingleShot(true);
    connect(&ktConnectionTimeoutTimer_, &QTimer::timeout, this, &VXCentralBluetoothManager::ktConnectionTimeoutFired);
    manager_ = KTBluetoothCentral::create(this);
}

VXCentralBluetoothManager::~VXCentralBluetoothManager()
{
    // Peripherals can outlive the manager (the hub's client records hold them): none may call back.
    for (const auto& connection : std::as_const(bluetoothConnections_)) {
        if (connection->peripheral() && connection->peripheral()->delegate() == this)
            connection->peripheral()->setDelegate(nullptr);
    }
    // Discovered peripherals also took this object as their delegate in didDiscoverPeripheral,
    // even if they were never connected.
    for (const auto& peripheral : std::as_const(ktDiscoveredPeripherals_)) {
        if (peripheral->delegate() == this)
            peripheral->setDelegate(nullptr);
    }
    manager_.reset();
}

QUuid VXCentralBluetoothManager::velmoraServiceCBUUID()
{
    return kServiceUuid;
}

// This text is the key for both bluetoothConnections_ and ktDiscoveredPeripherals_; a null
// peripheral yields an empty key.
QString VXCentralBluetoothManager::idFromParipheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    return peripheral ? StringExtraction::representativeString(peripheral->identifier()) : QString();
}

// fromRawData does not copy, so the result refers to the assembler's marker bytes; writeMessage
// appends it and so copies it into the outgoing bytes.
QByteArray VXCentralBluetoothManager::endTransmissionDataPacket()
{
    const QByteArrayView marker = KTBluetoothMessageAssembler::kEndOfMessage;
    return QByteArray::fromRawData(marker.data(), marker.size());
}

// The host name is sent to the peer as this central's name.
QString VXCentralBluetoothManager::localName()
{
    return QSysInfo::machineHostName();
}

// True as soon as any one connection reports that it is connected; false when there are none.
bool VXCentralBluetoothManager::isConnected() const
{
    for (const auto& connection : bluetoothConnections_) {
        if (connection->isConnected())
            return true;
    }
    return false;
}

// Runs for every notification: found by the peripheral object, without making its identifier's
// text. A report about an earlier object of the same device belongs to no current connection.
std::shared_ptr<VXCentralBluetoothConnection> VXCentralBluetoothManager::connectionForPeripheral(
    const std::shared_ptr<KTBluetoothPeripheral>& peripheral) const
{
    for (const auto& connection : bluetoothConnections_) {
        // Compares the shared pointers themselves, not identifiers, so a newer object for the same
        // device does not match an older one.
        if (connection->peripheral() == peripheral)
            return connection;
    }
    return nullptr;
}

// --- power state

void VXCentralBluetoothManager::centralManagerDidUpdateState(KTBluetoothCentral& central)
{
    // The state is stored and emitted first. The power flag is then cleared and emitted as false
    // on every update, so on PoweredOn listeners see false followed by true.
    state_ = static_cast<qint64>(central.state());
    Q_EMIT stateChanged(state_);
    bluetoothPowerOn_ = false;
    Q_EMIT bluetoothPowerOnChanged(false);

    QString text;
    switch (central.state()) {
    case KTBluetoothCentralState::Unsupported:
        text = QStringLiteral("The platform/hardware doesn't support Bluetooth Low Energy.");
        break;
    case KTBluetoothCentralState::Unauthorized:
        text = QStringLiteral("The app is not authorized to use Bluetooth Low Energy.");
        break;
    case KTBluetoothCentralState::PoweredOff:
        text = QStringLiteral("Bluetooth is currently powered off.");
        break;
    case KTBluetoothCentralState::PoweredOn:
        bluetoothPowerOn_ = true;
        Q_EMIT bluetoothPowerOnChanged(true);
        text = QStringLiteral("Bluetooth is currently powered on.");
        break;
    case KTBluetoothCentralState::Unknown:
    case KTBluetoothCentralState::Resetting:
        break;
    }
    // Unknown and Resetting leave the text empty, and it is logged as "(null)".
    qCInfo(lcBle).noquote() << QStringLiteral("Rezerud manager state: %1").arg(text.isEmpty() ? QStringLiteral("(null)") : text);
    // Nothing else: a running scan or connection is the platform's to end, and it says so.
}

// --- scanning and discovery

void VXCentralBluetoothManager::scan()
{
    // Scanning does nothing until a PoweredOn state has arrived. Each scan clears earlier
    // discoveries, so the list holds only this scan's results.
    if (!bluetoothPowerOn_)
        return;
    isScanning_ = true;
    ktClearDiscoveries();
    qCInfo(lcBle) << "Starting scan";
    manager_->scanForPeripheralsWithServices({velmoraServiceCBUUID()});
    if (delegate_)
        delegate_->VXCentralBluetoothManagerDidStartScanning(this);
}

// Calls the platform and the delegate even when no scan is running; connectToPeripheral relies on
// this to stop any scan before it connects.
void VXCentralBluetoothManager::stopScan()
{
    isScanning_ = false;
    qCInfo(lcBle) << "Stopping scan";
    manager_->stopScan();
    if (delegate_)
        delegate_->VXCentralBluetoothManagerDidStopScanning(this);
}

// Clears the map and the order list together, then posts the change so that listeners can reload
// an empty list.
void VXCentralBluetoothManager::ktClearDiscoveries()
{
    ktDiscoveredPeripherals_.clear();
    ktDiscoveryOrder_.clear();
    KTNotificationCenter::defaultCenter().post(QString::fromLatin1(KTCentralBluetoothDiscoveryChangedNotification), this);
}

// Devices that already have a connection are ignored. A second report for the same id replaces the
// stored peripheral object but keeps its first place in the order.
void VXCentralBluetoothManager::didDiscoverPeripheral(KTBluetoothCentral&, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                      const KTBluetoothAdvertisement&, int)
{
    const QString id = idFromParipheral(peripheral);
    if (bluetoothConnections_.contains(id))
        return;
    peripheral->setDelegate(this);
    if (!ktDiscoveredPeripherals_.contains(id))
        ktDiscoveryOrder_.append(id);
    ktDiscoveredPeripherals_.insert(id, peripheral);
    KTNotificationCenter::defaultCenter().post(QString::fromLatin1(KTCentralBluetoothDiscoveryChangedNotification), this);
    // Auto-connect fires when the first device of a scan is found. A repeat report from that
    // device then returns at the connection check, so it connects only once.
    if (ktAutoConnectsWhenSingleDeviceFound_ && ktDiscoveryOrder_.size() == 1)
        ktBeginConnectionToPeripheral(peripheral);
}

// Lists devices in the order they were first discovered and skips ids without a peripheral. An
// empty name is shown as a localized "Unnamed device", and the third field is always empty.
QList<KTDiscoveredDeviceInfo> VXCentralBluetoothManager::ktDiscoveredDevices() const
{
    QList<KTDiscoveredDeviceInfo> devices;
    devices.reserve(ktDiscoveryOrder_.size());
    for (const QString& id : ktDiscoveryOrder_) {
        const auto peripheral = ktDiscoveredPeripherals_.value(id);
        if (!peripheral)
            continue;
        const QString name = peripheral->name();
        devices.append(KTDiscoveredDeviceInfo(id, name.isEmpty() ? KTLocalizedString("Unnamed device") : name, QString()));
    }
    return devices;
}

void VXCentralBluetoothManager::ktConnectToDiscoveredDeviceWithIdentifier(const QString& identifier)
{
    const auto peripheral = ktDiscoveredPeripherals_.value(identifier);
    // An identifier that is not among the current discoveries is only logged; there is no failure
    // notification.
    if (!peripheral) {
        qCInfo(lcBle).noquote() << QStringLiteral("ktConnectToDiscoveredDeviceWithIdentifier: unknown identifier %1").arg(identifier);
        return;
    }
    ktBeginConnectionToPeripheral(peripheral);
}

// --- connecting

void VXCentralBluetoothManager::ktBeginConnectionToPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    const QString id = idFromParipheral(peripheral);
    // The connection for an id is reused across attempts. If the device now appears as a new
    // peripheral object, that object is swapped in so that connectionForPeripheral matches later
    // reports.
    auto connection = bluetoothConnections_.value(id);
    if (!connection) {
        connection = VXCentralBluetoothConnection::bluetoothConnection();
        connection->setDelegate(this);
        connection->setBluetoothManager(this);
        connection->setPeripheral(peripheral);
        bluetoothConnections_.insert(id, connection);
    } else if (connection->peripheral() != peripheral) {
        connection->setPeripheral(peripheral);
    }
    connection->setLinkState(VXCentralBluetoothConnection::LinkState::Connecting);
    // A clean-up made the peripheral forget its delegate; a new attempt needs it back.
    peripheral->setDelegate(this);
    // A stale entry from an earlier reset is dropped, so the new attempt's end is reported through
    // its connection and not twice.
    linksEndingAfterReset_.removeIf([&](const std::weak_ptr<KTBluetoothPeripheral>& ending) {
        return ending.lock() == peripheral;
    });
    // The guard starts before connecting, so it also covers a connect that never completes.
    ktStartConnectionTimeoutForPeripheral(peripheral);
    connectToPeripheral(peripheral);
}

void VXCentralBluetoothManager::connectToPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // currentPeripheral_ is logged in the connect and disconnect reports and is cleared by cleanup
    // and reset.
    currentPeripheral_ = peripheral;
    stopScan();
    manager_->connectPeripheral(peripheral);
    if (delegate_)
        delegate_->VXCentralBluetoothManagerDidStartConnecting(this, peripheral);
}

void VXCentralBluetoothManager::ktStartConnectionTimeoutForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // With one timer, starting a guard for one peripheral cancels the guard of any earlier
    // attempt. For example, a connectionTimeout of 10.0 starts a timer of 10000 ms.
    ktCancelConnectionTimeout();
    timeoutPeripheral_ = peripheral;
    ktConnectionTimeoutTimer_.start(static_cast<int>(intervals_.connectionTimeout * 1000));
}

void VXCentralBluetoothManager::ktCancelConnectionTimeout()
{
    ktConnectionTimeoutTimer_.stop();
    timeoutPeripheral_.reset();
}

bool VXCentralBluetoothManager::hasConnectionTimeout() const
{
    return ktConnectionTimeoutTimer_.isActive();
}

void VXCentralBluetoothManager::ktConnectionTimeoutFired()
{
    ktConnectionTimeoutTimer_.stop();
    // exchange clears the target, so the failure report below finds no guard to cancel. A null
    // target means the guard was cancelled already, and the event is ignored.
    const auto peripheral = std::exchange(timeoutPeripheral_, nullptr);
    if (!peripheral)
        return;
    qCWarning(lcBle).noquote() << QStringLiteral("connection to %1 timed out after %2s (link state %3)")
                                      .arg(nameOf(peripheral))
                                      .arg(intervals_.connectionTimeout, 0, 'f', 0)
                                      .arg(static_cast<int>(peripheral->state()));
    // Failed before the link's end is reported, so that end is not taken for a lost connection.
    if (const auto connection = connectionForPeripheral(peripheral))
        connection->setLinkState(VXCentralBluetoothConnection::LinkState::Failed);
    // Cancelling here makes the platform report the link's end. Because the link is already marked
    // Failed, that end is not reported again as a lost connection.
    manager_->cancelPeripheralConnection(peripheral);
    ktReportConnectionFailureForPeripheral(
        peripheral, QStringLiteral("Timeout · no handshake in %1s").arg(intervals_.connectionTimeout, 0, 'f', 0));
}

void VXCentralBluetoothManager::ktReportConnectionFailureForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                                       const QString& diagnostic)
{
    // The one timeout guards the latest attempt: the failure of an earlier one must not leave
    // that attempt without its guard.
    if (timeoutPeripheral_ == peripheral)
        ktCancelConnectionTimeout();
    if (const auto connection = connectionForPeripheral(peripheral))
        connection->setLinkState(VXCentralBluetoothConnection::LinkState::Failed);
    // An empty name is shown as a localized "the device", and an empty diagnostic as "unknown
    // error".
    const QString name = nameOf(peripheral);
    KTNotificationCenter::defaultCenter().post(
        QString::fromLatin1(KTCentralBluetoothConnectionFailedNotification), this,
        {{QStringLiteral("deviceName"), name.isEmpty() ? KTLocalizedString("the device") : name},
         {QStringLiteral("diagnostic"), diagnostic.isEmpty() ? QStringLiteral("unknown error") : diagnostic}});
}

void VXCentralBluetoothManager::didFailToConnectPeripheral(KTBluetoothCentral&, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                           const std::optional<KTBluetoothError>& error)
{
    qCWarning(lcBle).noquote() << QStringLiteral("failed to connect peripheral %1 error %2")
                                      .arg(nameOf(peripheral), error ? error->localizedDescription : QStringLiteral("(null)"));
    // A link a reset already forgot is no news.
    if (!connectionForPeripheral(peripheral))
        return;
    // With domain "D", code 7 and description "text", the diagnostic reads "D 7 · text". Without
    // an error object, it is a localized "Connection refused".
    const QString diagnostic = error ? QStringLiteral("%1 %2 · %3").arg(error->domain).arg(error->code).arg(error->localizedDescription)
                                     : KTLocalizedString("Connection refused");
    ktReportConnectionFailureForPeripheral(peripheral, diagnostic);
}

void VXCentralBluetoothManager::didConnectPeripheral(KTBluetoothCentral&, const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    qCInfo(lcBle).noquote() << QStringLiteral("did connect peripheral %1").arg(nameOf(peripheral));
    qCInfo(lcBle).noquote() << QStringLiteral("current peripheral %1").arg(nameOf(currentPeripheral_));
    const auto connection = connectionForPeripheral(peripheral);
    // Only a link still in Connecting goes on. A late success for a link that was given up is
    // cancelled at once.
    if (!connection || connection->linkState() != VXCentralBluetoothConnection::LinkState::Connecting) {
        // A link nobody waits for any more (given up, failed or reset meanwhile).
        manager_->cancelPeripheralConnection(peripheral);
        return;
    }
    // The link is marked Connected before services are discovered, because
    // didDiscoverCharacteristicsForService accepts only Connected links.
    connection->setLinkState(VXCentralBluetoothConnection::LinkState::Connected);
    connection->beginLink();
    // A full timeout again, for the handshake.
    ktStartConnectionTimeoutForPeripheral(peripheral);
    peripheral->discoverServices({});
}

void VXCentralBluetoothManager::didDiscoverServices(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                    const std::optional<KTBluetoothError>&)
{
    // Discovery errors are not checked; only the service with kServiceUuid gets its
    // characteristics discovered.
    for (const auto& service : peripheral->services()) {
        if (service->uuid() == kServiceUuid) {
            qCInfo(lcBle) << "Found Velmora service";
            peripheral->discoverCharacteristics(service);
        }
    }
}

void VXCentralBluetoothManager::didDiscoverCharacteristicsForService(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                                     const std::shared_ptr<KTBluetoothService>& service,
                                                                     const std::optional<KTBluetoothError>&)
{
    const auto connection = connectionForPeripheral(peripheral);
    if (!connection || connection->linkState() != VXCentralBluetoothConnection::LinkState::Connected)
        return;
    // Each link is set up by itself: the map belongs to the link that found it.
    QHash<QString, std::shared_ptr<KTBluetoothCharacteristic>> characteristics;
    // Keys are the characteristics' uuid text, matching kOutCharacteristic and the other text
    // keys; a repeated uuid keeps the last characteristic.
    for (const auto& characteristic : service->characteristics()) {
        const QString uuid = StringExtraction::representativeString(characteristic->uuid());
        characteristics.insert(uuid, characteristic);
        qCInfo(lcBle).noquote() << QStringLiteral("adding characteristc %1").arg(uuid);
    }
    connection->setKtCharicateristics(characteristics);

    // Notify on out is turned on at once; in and realtime follow after their own delays.
    if (const auto out = characteristics.value(kOutCharacteristic)) {
        peripheral->setNotifyValue(true, out);
        qCInfo(lcBle) << "notify on out";
    }
    setNotifyLater(intervals_.inNotifyDelay, connection, kInCharacteristic, "notify on in");
    setNotifyLater(intervals_.realtimeNotifyDelay, connection, kRealtimeCharacteristic, "notify on realtime");
}

void VXCentralBluetoothManager::setNotifyLater(double seconds, const std::shared_ptr<VXCentralBluetoothConnection>& connection,
                                               const QString& characteristicKey, const char* logLine)
{
    // A characteristic the link does not have is never scheduled.
    if (!connection->ktCharicateristics().contains(characteristicKey))
        return;
    // Dropped with the connection, and skipped when its link ended or another one began meanwhile.
    KTDispatch::after(seconds, connection.get(),
                      [connection = connection.get(), generation = connection->linkGeneration(), characteristicKey, logLine] {
                          if (connection->linkGeneration() != generation || !connection->isConnected())
                              return;
                          const auto characteristic = connection->ktCharicateristics().value(characteristicKey);
                          if (!characteristic)
                              return;
                          // Uses the peripheral the connection holds when the delay ends, which
                          // the generation check ties to the link that scheduled it.
                          connection->peripheral()->setNotifyValue(true, characteristic);
                          qCInfo(lcBle) << logLine;
                      });
}

// Changes of notification state, and their errors, are not acted on.
void VXCentralBluetoothManager::didUpdateNotificationStateForCharacteristic(const std::shared_ptr<KTBluetoothPeripheral>&,
                                                                            const std::shared_ptr<KTBluetoothCharacteristic>&,
                                                                            const std::optional<KTBluetoothError>&)
{
}

// Runs for every notification the client sends: no formatting unless debug lines are on.
void VXCentralBluetoothManager::didUpdateValueForCharacteristic(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                                const std::shared_ptr<KTBluetoothCharacteristic>& characteristic,
                                                                const std::optional<KTBluetoothError>&)
{
    qCDebug(lcBle).noquote() << "receiving data for charicateristic" << StringExtraction::representativeString(characteristic->uuid());
    // Held across the call: a disconnect request resets the manager from inside it.
    const auto connection = connectionForPeripheral(peripheral);
    if (!connection)
        return;
    // Only in and realtime values are passed on; values from any other characteristic, out
    // included, are dropped.
    const QUuid uuid = characteristic->uuid();
    if (uuid == kRealtimeUuid)
        connection->isReceivingRealtimeData(characteristic->value());
    else if (uuid == kInUuid)
        connection->isReceivingInData(characteristic->value());
}

// --- the client

void VXCentralBluetoothManager::didReceiveClient(VXCentralBluetoothConnection* connection,
                                                 const std::shared_ptr<VXBluetoothClient>& client)
{
    // The handshake has finished, so the guard is lifted first.
    ktCancelConnectionTimeout();
    // The delegate may reset the manager, which drops the connection.
    const auto peripheral = connection->peripheral();
    if (delegate_) {
        delegate_->didReceiveClient(this, client);
        // Checked again because the first delegate call may clear the delegate.
        if (delegate_)
            delegate_->VXCentralBluetoothManagerDidFinishConnection(this, client);
    }
    // If the delegate reset the manager, the peripheral no longer has a connection, and
    // writeMessage only logs that the reply was not sent.
    sendCentralDataToPeripheral(peripheral);
}

std::shared_ptr<VXBluetoothClient> VXCentralBluetoothManager::clientForRouting(VXCentralBluetoothConnection* connection) const
{
    // Returns nothing until the connection has its client, or when there is no delegate; otherwise
    // the delegate looks up the client by peripheral.
    if (!connection->client() || !delegate_)
        return nullptr;
    return delegate_->clientForPeripheral(connection->peripheral());
}

// The four forwarders each pass the data on to an overload that also takes the routed client,
// which may be null.
void VXCentralBluetoothManager::didReceiveSyncData(VXCentralBluetoothConnection* connection, QByteArrayView data)
{
    didReceiveSyncData(data, clientForRouting(connection));
}

void VXCentralBluetoothManager::didReceiveChangeData(VXCentralBluetoothConnection* connection, QByteArrayView data)
{
    didReceiveChangeData(data, clientForRouting(connection));
}

void VXCentralBluetoothManager::didReceivePureMIDIData(VXCentralBluetoothConnection* connection, QByteArrayView data)
{
    didReceivePureMIDIData(data, clientForRouting(connection));
}

void VXCentralBluetoothManager::didReceiveRangeData(VXCentralBluetoothConnection* connection, QByteArrayView data)
{
    didReceiveRangeData(data, clientForRouting(connection));
}

void VXCentralBluetoothManager::VXCentralBluetoothConnectionDidReceiveDisconnectRequest(VXCentralBluetoothConnection*)
{
    // A disconnect request from any one link resets the whole manager and ends every link.
    reset();
}

// --- the end of a link

bool VXCentralBluetoothManager::takeLinkEndingAfterReset(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // Also prunes entries whose peripheral is gone. It returns true only if this peripheral was
    // still listed, so each forgotten link's end is reported once.
    bool found = false;
    linksEndingAfterReset_.removeIf([&](const std::weak_ptr<KTBluetoothPeripheral>& ending) {
        const auto held = ending.lock();
        if (held == peripheral)
            found = true;
        return !held || held == peripheral;
    });
    return found;
}

void VXCentralBluetoothManager::didDisconnectPeripheral(KTBluetoothCentral&, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                        const std::optional<KTBluetoothError>& error)
{
    qCInfo(lcBle).noquote() << QStringLiteral("did disconnect peripheral %1").arg(nameOf(peripheral));
    qCInfo(lcBle).noquote() << QStringLiteral("current peripheral %1").arg(nameOf(currentPeripheral_));
    if (error)
        qCInfo(lcBle).noquote() << QStringLiteral("did disconnect peripheral error %1").arg(error->localizedDescription);

    const auto connection = connectionForPeripheral(peripheral);
    // A link that failed or timed out was already reported as failed; its end is no news.
    const bool reportable = connection ? connection->reportsLinkEnd() : takeLinkEndingAfterReset(peripheral);
    // The delegate is told when the end is reportable or when it still knows a client for the
    // peripheral; the client it passes may be null.
    const auto client = delegate_ ? delegate_->clientForPeripheral(peripheral) : nullptr;
    if ((reportable || client) && delegate_)
        delegate_->didDisconnectFromClient(this, client);
    // Its end is told; the reset must not count it among the links still ending.
    if (connection)
        connection->setLinkState(VXCentralBluetoothConnection::LinkState::Idle);
    // Also for a link a reset already forgot: one link at a time, so any end starts from nothing.
    reset();
}

// --- clean-up and reset

void VXCentralBluetoothManager::cleanup()
{
    // Cleanup stops a running scan, turns off notifications on client characteristics, detaches
    // this object as delegate and cancels every link. It does not empty the maps; reset does that.
    if (isScanning_)
        stopScan();
    // A copy: cancelling never reports from inside the call, but the map must not change under us.
    const auto connections = bluetoothConnections_;
    for (const auto& connection : connections) {
        const auto peripheral = connection->peripheral();
        if (!peripheral)
            continue;
        for (const auto& service : peripheral->services()) {
            for (const auto& characteristic : service->characteristics()) {
                if (characteristic->isNotifying() &&
                    isClientCharacteristic(StringExtraction::representativeString(characteristic->uuid())))
                    peripheral->setNotifyValue(false, characteristic);
            }
        }
        peripheral->setDelegate(nullptr);
        manager_->cancelPeripheralConnection(peripheral);
        currentPeripheral_.reset();
    }
}

void VXCentralBluetoothManager::reset()
{
    cleanup();
    // After cleanup cancelled them, links whose connection still expects an end report are
    // remembered, so their disconnect is still passed on once the map is empty.
    linksEndingAfterReset_.removeIf([](const std::weak_ptr<KTBluetoothPeripheral>& ending) { return ending.expired(); });
    for (const auto& connection : std::as_const(bluetoothConnections_)) {
        if (connection->reportsLinkEnd())
            linksEndingAfterReset_.append(connection->peripheral());
    }
    // Whoever calls into a connection holds it, so a reset from inside its calls is safe.
    bluetoothConnections_.clear();
    currentPeripheral_.reset();
    ktCancelConnectionTimeout();
    ktClearDiscoveries();
}

// --- writing

void VXCentralBluetoothManager::writeMessage(const QByteArray& message, const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // A reply needs the out characteristic of a current connection; without it, the reply is only
    // logged and dropped.
    const auto connection = connectionForPeripheral(peripheral);
    const auto out = connection ? connection->ktCharicateristics().value(kOutCharacteristic) : nullptr;
    if (!out) {
        qCWarning(lcBle).noquote() << QStringLiteral("no out characteristic on %1; reply not sent").arg(nameOf(peripheral));
        return;
    }
    const QByteArray bytes = message + endTransmissionDataPacket();
    const std::optional<int> longest = peripheral->maximumWriteValueLengthWithoutResponse();
    // Splitting happens only when the platform gives a positive maximum smaller than the message.
    // For example, with a maximum of 182, a 300-byte message plus its marker is queued. With no
    // maximum, or a maximum of 0, it goes out as one write.
    if (longest && *longest > 0 && bytes.size() > *longest) {
        // The link says it cannot carry the message in one write: the chunk queue cuts it, and the
        // client joins the chunks up to the end marker.
        connection->dataQueue()->pushData(bytes, kOutCharacteristic);
        return;
    }
    peripheral->writeValueWithoutResponse(bytes, out);
}

void VXCentralBluetoothManager::sendCentralMinApiVersionString(const QString& version,
                                                               const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // Sends a compact JSON object whose only key is "v", holding the version.
    const QJsonObject reply{{QStringLiteral("v"), version}};
    writeMessage(QJsonDocument(reply).toJson(QJsonDocument::Compact), peripheral);
}

void VXCentralBluetoothManager::sendCentralDataToPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // Sends this host's name, the version set at construction, and kApiVersion as both the API
    // version and the minimum API version required.
    VXCentral central;
    central.setName(localName());
    central.setVersion(versionToSendOut_);
    central.setApiVersion(kApiVersion);
    central.setMinApiVersionRequired(kApiVersion);
    writeMessage(QJsonDocument(QJsonObject::fromVariantMap(central.dictionary())).toJson(QJsonDocument::Compact), peripheral);
}

void VXCentralBluetoothManager::sendData(VXCentralBluetoothConnection* connection)
{
    qCDebug(lcBle) << "send data";
    // Every chunk is marked in the queue with verifySentData, whether or not it was written, so
    // that a failed chunk is not popped again.
    VXBluetoothDataQueue* queue = connection->dataQueue();
    // One pass: the platform takes writes without response as fast as they come.
    while (const auto chunk = queue->popCharacterisedData()) {
        if (!sendDataChunkWithSBBluetoothDataQueueData(chunk, connection->peripheral())) {
            qCWarning(lcBle).noquote() << "failed to send data " << StringExtraction::dataDescription(chunk->data());
            // Dropped: a link without the characteristic will not take it later either.
        } else {
            qCDebug(lcBle).noquote() << "data sent" << StringExtraction::dataDescription(chunk->data());
        }
        queue->verifySentData(chunk);
    }
}

bool VXCentralBluetoothManager::sendDataChunkWithSBBluetoothDataQueueData(const std::shared_ptr<VXBluetoothDataQueueData>& chunk,
                                                                          const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    qCDebug(lcBle).noquote() << "sending" << StringExtraction::dataDescription(chunk->data());
    // Returns false when the peripheral has no current connection or its link lacks the chunk's
    // characteristic.
    const auto connection = connectionForPeripheral(peripheral);
    const auto characteristic = connection ? connection->ktCharicateristics().value(chunk->characteristicString()) : nullptr;
    if (!characteristic)
        return false;
    peripheral->writeValueWithoutResponse(chunk->data(), characteristic);
    return true;
}

void VXCentralBluetoothManager::setNotifyValue(bool enabled, const QString& characteristicKey,
                                               const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // Does nothing when the peripheral has no current connection or its link lacks the
    // characteristic.
    const auto connection = connectionForPeripheral(peripheral);
    if (const auto characteristic = connection ? connection->ktCharicateristics().value(characteristicKey) : nullptr)
        peripheral->setNotifyValue(enabled, characteristic);
}

void VXCentralBluetoothManager::retrievePeripherals()
{
    // Reconnects each connection whose peripheral is Disconnected. The single timer ends up
    // guarding only the last one started, and currentPeripheral_ ends up as that last one.
    for (const auto& connection : std::as_const(bluetoothConnections_)) {
        const auto peripheral = connection->peripheral();
        if (peripheral && peripheral->state() == KTBluetoothPeripheralState::Disconnected) {
            connection->setLinkState(VXCentralBluetoothConnection::LinkState::Connecting);
            ktStartConnectionTimeoutForPeripheral(peripheral);
            connectToPeripheral(peripheral);
        }
    }
}
