/*
 * Implements one BlueZ peripheral on Qt's QLowEnergyController. The central calls beginConnection,
 * and startConnection builds a controller whose state changes turn into connect, failed-connect
 * and disconnect reports to the central. After service discovery, each Qt service object is paired
 * in a ServiceLink with the KTBluetoothService record handed out. Characteristic discovery,
 * notification switching, writes and incoming values all find their way by looking up that link.
 * dropLink tears down everything of one link, controller, service objects and the linkContext
 * receiver, and closeLink adds a disconnect request. When a link that came up ends,
 * endNotifySessions tells BlueZ to drop this process's notification sessions. Peripheral-delegate
 * events are queued on the central's event context, except value updates, which are delivered at
 * once.
 */
#include "KTQtBluetoothPeripheral.h"

#include "KTBluetoothCharacteristic.h"
#include "KTBluetoothService.h"
#include "KTDispatch.h"
#include "KTLog.h"
#include "KTQtBluetoothCentral.h"
#include "KTQtBluezObjects.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyDescriptor>
#include <QLowEnergyService>

#include <deque>
#include <vector>

namespace {

// Namespace of the name-based identifiers made from Bluetooth addresses: the same device gets the
// same identifier in every run.
const QUuid kPeripheralIdentifierNamespace("{6f1c9a52-3d47-4e8b-9b0e-2a5d7c41e8f3}");

// ATT header of a write command: the value may use the rest of the MTU.
constexpr int kAttWriteHeaderLength = 3;

// Maps each Qt property flag to its counterpart one by one. Qt flags with no counterpart here,
// such as broadcast or signed writes, are dropped.
KTBluetoothCharacteristic::Properties propertiesFrom(QLowEnergyCharacteristic::PropertyTypes qt)
{
    KTBluetoothCharacteristic::Properties properties;
    if (qt & QLowEnergyCharacteristic::Read)
        properties |= KTBluetoothCharacteristic::Property::Read;
    if (qt & QLowEnergyCharacteristic::WriteNoResponse)
        properties |= KTBluetoothCharacteristic::Property::WriteWithoutResponse;
    if (qt & QLowEnergyCharacteristic::Write)
        properties |= KTBluetoothCharacteristic::Property::Write;
    if (qt & QLowEnergyCharacteristic::Notify)
        properties |= KTBluetoothCharacteristic::Property::Notify;
    if (qt & QLowEnergyCharacteristic::Indicate)
        properties |= KTBluetoothCharacteristic::Property::Indicate;
    return properties;
}

// Domain, Qt's numeric code and Qt's text for the controller's latest error.
KTBluetoothError controllerError(const QLowEnergyController* controller)
{
    return {QStringLiteral("QLowEnergyController"), static_cast<long>(controller->error()), controller->errorString()};
}

KTBluetoothError serviceError(QLowEnergyService::ServiceError error, const QString& text)
{
    return {QStringLiteral("QLowEnergyService"), static_cast<long>(error), text};
}

// One descriptor write requested by setNotifyValue. enabled is what was asked for, and descriptor
// is the client configuration written, used to match Qt's answer.
struct PendingNotify {
    std::shared_ptr<KTBluetoothCharacteristic> characteristic;
    bool enabled = false;
    QLowEnergyDescriptor descriptor;
};

// One service on the current link: our record and Qt's object.
struct ServiceLink {
    // The record handed to delegates. Characteristic records reach their link back through it, by
    // pointer identity.
    std::shared_ptr<KTBluetoothService> record;
    // Created with the controller as parent, so it goes when the controller is deleted.
    QLowEnergyService* qt = nullptr;
    // True from discoverDetails until a discovery outcome or error has been reported.
    bool discovering = false;
    // Descriptor writes in the order Qt carries them out (one at a time per service).
    std::deque<PendingNotify> pendingNotify;
};

// Ends the notification sessions this process holds with BlueZ on the device's characteristics.
//
// Qt switches notifications with StartNotify, and BlueZ keeps each D-Bus client's session, with
// the device's GATT objects, until that client calls StopNotify or leaves the bus. Qt never does
// when a link ends. BlueZ then writes the kept sessions to the device by itself as soon as the next
// link is up, before the program has found the service again: what the client sends on being
// subscribed is lost, and the program's own requests later find their sessions in place and are
// answered by BlueZ alone, with nothing reaching the client. Ended here, the next link starts with
// none, and subscribing reaches the client.
//
// StopNotify works with or without a link. BlueZ matches the session by the caller's unique bus
// name, so it goes out on the connection Qt used, the process's system bus connection. A
// characteristic without a session of ours answers with an error, which nobody waits for.
void endNotifySessions(const QBluetoothAddress& adapter, const QBluetoothAddress& device)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // Owned by the application, not by the peripheral: the sessions end also when the peripheral
    // goes with its link.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(KTQtBluezObjects::managedObjectsCall()), QCoreApplication::instance());
    // The watcher itself is the context, so the lambda dies with it. The bus and both addresses
    // are captured by value because the peripheral may be gone when the reply comes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, bus, adapter, device] {
        watcher->deleteLater();
        // BlueZ's objects nest: adapter, device, service, characteristic.
        QString adapterPath;
        QStringList devicePaths;
        QStringList characteristics;
        KTQtBluezObjects::forEachInterface(
            watcher->reply(), [&](const QString& path, const QString& interface, const QVariantMap& properties) {
                const QBluetoothAddress address(properties.value(QStringLiteral("Address")).toString());
                // Adapters and devices are matched by their Address property. Characteristics are
                // only collected here and are tied to the device by path prefix after the walk.
                if (interface == KTQtBluezObjects::kAdapterInterface && address == adapter) {
                    adapterPath = path;
                } else if (interface == KTQtBluezObjects::kDeviceInterface && address == device) {
                    devicePaths.append(path);
                } else if (interface == KTQtBluezObjects::kCharacteristicInterface) {
                    const QStringList flags = properties.value(QStringLiteral("Flags")).toStringList();
                    if (flags.contains(QStringLiteral("notify")) || flags.contains(QStringLiteral("indicate")))
                        characteristics.append(path);
                }
            });
        QString devicePrefix;
        for (const QString& path : std::as_const(devicePaths)) {
            // Only the device under the chosen adapter counts; the same device seen through
            // another adapter has a different prefix. The trailing slash stops one adapter's path
            // from prefixing a sibling whose name begins the same way.
            if (!adapterPath.isEmpty() && path.startsWith(adapterPath + QLatin1Char('/')))
                devicePrefix = path + QLatin1Char('/');
        }
        if (devicePrefix.isEmpty())
            return;
        int ended = 0;
        // Only characteristics that can notify or indicate receive a StopNotify.
        for (const QString& path : std::as_const(characteristics)) {
            if (!path.startsWith(devicePrefix))
                continue;
            // Sent without waiting for any reply, as the header comment allows.
            bus.send(QDBusMessage::createMethodCall(KTQtBluezObjects::kService, path, KTQtBluezObjects::kCharacteristicInterface,
                                                    QStringLiteral("StopNotify")));
            ++ended;
        }
        qCDebug(lcBle) << "ending the notification sessions on" << ended << "characteristics of" << device.toString();
    });
}

}  // namespace

struct KTQtBluetoothPeripheral::Private {
    KTQtBluetoothPeripheral* q = nullptr;
    KTQtBluetoothCentral* central = nullptr;
    QBluetoothDeviceInfo info;
    // Depends only on the device address, so it is stable across connections and runs.
    QUuid identifier;
    KTBluetoothPeripheralState state = KTBluetoothPeripheralState::Disconnected;

    // Everything below belongs to the current connection attempt.
    QBluetoothAddress adapter;
    QLowEnergyController* controller = nullptr;
    // Receiver of every connection to the controller and the service objects, so cutting or
    // deleting it detaches this peripheral from all of them at once.
    QObject* linkContext = nullptr;
    std::vector<ServiceLink> serviceLinks;
    QList<std::shared_ptr<KTBluetoothService>> services;
    // True while a discoverServices call awaits its answer. It also keeps a discovery that nobody
    // asked for from reporting.
    bool servicesRequested = false;
    // An empty filter means every service.
    QList<QUuid> serviceFilter;
    // The latest controller error, passed along in the next failed-connect or disconnect report.
    std::optional<KTBluetoothError> lastError;
    // Makes sure only the first failed write without response on a link is logged.
    bool writeFailureLogged = false;

    // Empty when no shared pointer owns the peripheral, as during its destructor.
    std::shared_ptr<KTBluetoothPeripheral> self() const { return q->weak_from_this().lock(); }

    // Hands a peripheral-delegate event over on a later turn (dropped when the central goes first).
    template <class Fn>
    void post(Fn fn)
    {
        // Nothing is posted once the central has detached it or no owner holds the peripheral.
        auto peripheral = self();
        if (!central || !peripheral)
            return;
        // Queued on the central's context so the event dies with the central. The peripheral is
        // captured, so it lives until the event has run.
        KTDispatch::async(central->eventContext(), [peripheral, fn = std::move(fn)]() {
            if (KTBluetoothPeripheralDelegate* delegate = peripheral->delegate())
                fn(peripheral, delegate);
        });
    }

    // The returned pointer points into serviceLinks and stays valid only until that vector is
    // pushed to or cleared.
    ServiceLink* linkFor(const std::shared_ptr<KTBluetoothService>& service)
    {
        for (auto& link : serviceLinks) {
            if (link.record == service)
                return &link;
        }
        return nullptr;
    }

    // The same lookup keyed by Qt's service object, used by the slots connected in
    // onServicesDiscovered.
    ServiceLink* linkFor(const QLowEnergyService* qt)
    {
        for (auto& link : serviceLinks) {
            if (link.qt == qt)
                return &link;
        }
        return nullptr;
    }

    void startConnection(const QBluetoothAddress& localAdapter);
    void onControllerState(QLowEnergyController::ControllerState controllerState);
    void onControllerError();
    void onServicesDiscovered();
    void reportServices();
    void onServiceState(QLowEnergyService* qt, QLowEnergyService::ServiceState serviceState);
    void onServiceError(QLowEnergyService* qt, QLowEnergyService::ServiceError error);
    void onDescriptorWritten(QLowEnergyService* qt, const QLowEnergyDescriptor& descriptor, const QByteArray& value);
    void onValue(QLowEnergyService* qt, const QLowEnergyCharacteristic& characteristic, const QByteArray& value);
    void reportCharacteristics(ServiceLink& link);
    void dropLink();
    void closeLink();
};

// Nothing is connected yet. The stored device info supplies the address, the name and the
// controller later on.
KTQtBluetoothPeripheral::KTQtBluetoothPeripheral(KTQtBluetoothCentral* central, const QBluetoothDeviceInfo& info)
    : d(std::make_unique<Private>())
{
    d->q = this;
    d->central = central;
    d->info = info;
    d->identifier = identifierForAddress(info.address().toString());
}

KTQtBluetoothPeripheral::~KTQtBluetoothPeripheral()
{
    d->closeLink();
}

// Uppercased first so the lower- and upper-case spellings of one address give the same name-based
// UUID.
QUuid KTQtBluetoothPeripheral::identifierForAddress(const QString& address)
{
    return QUuid::createUuidV5(kPeripheralIdentifierNamespace, address.toUpper());
}

QUuid KTQtBluetoothPeripheral::identifier() const
{
    return d->identifier;
}

QString KTQtBluetoothPeripheral::name() const
{
    return d->info.name();
}

KTBluetoothPeripheralState KTQtBluetoothPeripheral::state() const
{
    return d->state;
}

QList<std::shared_ptr<KTBluetoothService>> KTQtBluetoothPeripheral::services() const
{
    return d->services;
}

quint64 KTQtBluetoothPeripheral::address() const
{
    return d->info.address().toUInt64();
}

bool KTQtBluetoothPeripheral::hasLink() const
{
    // Covers both an attempt in progress and a link that is up.
    return d->state == KTBluetoothPeripheralState::Connecting || d->state == KTBluetoothPeripheralState::Connected;
}

void KTQtBluetoothPeripheral::beginConnection(const QBluetoothAddress& localAdapter)
{
    if (hasLink()) {
        qCDebug(lcBle) << "connect ignored: a link to" << d->info.address().toString() << "is already up or being made";
        return;
    }
    // Reached only from the central, which checks power first.
    d->startConnection(localAdapter);
}

// dropLink first clears whatever an earlier attempt left behind. The state is set to Connecting
// before connectToDevice, because onControllerState only acts on transitions out of Connecting and
// Qt may report from inside the call.
void KTQtBluetoothPeripheral::Private::startConnection(const QBluetoothAddress& localAdapter)
{
    dropLink();
    adapter = localAdapter;
    lastError.reset();
    writeFailureLogged = false;
    linkContext = new QObject;
    // Each attempt gets its own controller on the chosen adapter. Its signals go to the new
    // linkContext only.
    controller = QLowEnergyController::createCentral(info, localAdapter);
    QObject::connect(controller, &QLowEnergyController::stateChanged, linkContext,
                     [this](QLowEnergyController::ControllerState s) { onControllerState(s); });
    QObject::connect(controller, &QLowEnergyController::errorOccurred, linkContext, [this] { onControllerError(); });
    QObject::connect(controller, &QLowEnergyController::discoveryFinished, linkContext, [this] { onServicesDiscovered(); });
    state = KTBluetoothPeripheralState::Connecting;
    qCDebug(lcBle) << "connecting to" << info.address().toString();
    controller->connectToDevice();
}

// ConnectedState counts only when coming from Connecting. UnconnectedState while Connecting is a
// failed attempt, and while Connected it is a lost link; in both cases dropLink runs before the
// central is told. After dropLink the state is Disconnected, so a repeated signal reports nothing.
void KTQtBluetoothPeripheral::Private::onControllerState(QLowEnergyController::ControllerState controllerState)
{
    switch (controllerState) {
    case QLowEnergyController::ConnectedState:
        if (state == KTBluetoothPeripheralState::Connecting) {
            state = KTBluetoothPeripheralState::Connected;
            if (central)
                central->reportConnected(self());
        }
        break;
    case QLowEnergyController::UnconnectedState:
        if (state == KTBluetoothPeripheralState::Connecting) {
            const auto error = lastError;
            dropLink();
            if (central)
                central->reportFailedToConnect(self(), error);
        } else if (state == KTBluetoothPeripheralState::Connected) {
            const auto error = lastError;
            dropLink();
            if (central)
                central->reportDisconnected(self(), error);
        }
        break;
    default:
        break;
    }
}

// Records the error for the Unconnected report that follows. If it strikes while services are
// awaited and the link is still up, the pending discoverServices is answered with the error.
// servicesRequested is cleared so a later discoveryFinished does not answer a second time.
void KTQtBluetoothPeripheral::Private::onControllerError()
{
    lastError = controllerError(controller);
    qCDebug(lcBle) << "link error with" << info.address().toString() << lastError->localizedDescription;
    // An error during service discovery leaves the link up; the caller still gets its answer.
    if (servicesRequested && controller->state() != QLowEnergyController::UnconnectedState) {
        servicesRequested = false;
        post([error = *lastError](const auto& peripheral, KTBluetoothPeripheralDelegate* delegate) {
            delegate->didDiscoverServices(peripheral, error);
        });
    }
}

// A newer filter replaces the old one even while a request is pending, and the pending answer then
// uses it. If Qt has already discovered the services, the answer is built at once and still posted
// for a later turn. If discovery is running, its discoveryFinished signal answers.
void KTQtBluetoothPeripheral::discoverServices(const QList<QUuid>& serviceUuids)
{
    if (d->state != KTBluetoothPeripheralState::Connected) {
        qCDebug(lcBle) << "service discovery ignored: no link to" << d->info.address().toString();
        return;
    }
    d->serviceFilter = serviceUuids;
    if (d->servicesRequested)
        return;
    d->servicesRequested = true;
    if (d->controller->state() == QLowEnergyController::DiscoveredState)
        d->onServicesDiscovered();
    else if (d->controller->state() != QLowEnergyController::DiscoveringState)
        d->controller->discoverServices();
}

// Adds a ServiceLink only for services that have none yet, so a repeated discovery keeps the
// records already handed out. A service whose Qt object cannot be created is left out.
void KTQtBluetoothPeripheral::Private::onServicesDiscovered()
{
    for (const QBluetoothUuid& uuid : controller->services()) {
        bool known = false;
        for (const auto& link : serviceLinks)
            known = known || link.record->uuid() == QUuid(uuid);
        if (known)
            continue;
        // Parented to the controller, so dropLink's deferred deletion of the controller takes the
        // service objects with it.
        QLowEnergyService* qt = controller->createServiceObject(uuid, controller);
        if (!qt)
            continue;
        QObject::connect(qt, &QLowEnergyService::stateChanged, linkContext,
                         [this, qt](QLowEnergyService::ServiceState s) { onServiceState(qt, s); });
        QObject::connect(qt, &QLowEnergyService::errorOccurred, linkContext,
                         [this, qt](QLowEnergyService::ServiceError e) { onServiceError(qt, e); });
        QObject::connect(qt, &QLowEnergyService::descriptorWritten, linkContext,
                         [this, qt](const QLowEnergyDescriptor& descriptor, const QByteArray& value) {
                             onDescriptorWritten(qt, descriptor, value);
                         });
        QObject::connect(qt, &QLowEnergyService::characteristicChanged, linkContext,
                         [this, qt](const QLowEnergyCharacteristic& characteristic, const QByteArray& value) {
                             onValue(qt, characteristic, value);
                         });
        serviceLinks.push_back({std::make_shared<KTBluetoothService>(uuid), qt, false, {}});
    }
    if (servicesRequested)
        reportServices();
}

// Rebuilds services from every link through the filter. For example, links for A, B and C with the
// filter {B} give [B], and an empty filter gives all three.
void KTQtBluetoothPeripheral::Private::reportServices()
{
    servicesRequested = false;
    services.clear();
    for (const auto& link : serviceLinks) {
        if (serviceFilter.isEmpty() || serviceFilter.contains(link.record->uuid()))
            services.append(link.record);
    }
    post([](const auto& peripheral, KTBluetoothPeripheralDelegate* delegate) {
        delegate->didDiscoverServices(peripheral, std::nullopt);
    });
}

// A service Qt has already detailed answers from that at once. A discovery that is already running
// is not restarted, and its outcome answers this call too.
void KTQtBluetoothPeripheral::discoverCharacteristics(const std::shared_ptr<KTBluetoothService>& service)
{
    ServiceLink* link = d->linkFor(service);
    if (d->state != KTBluetoothPeripheralState::Connected || !link) {
        qCDebug(lcBle) << "characteristic discovery ignored: no link to that service of" << d->info.address().toString();
        return;
    }
    if (link->qt->state() == QLowEnergyService::RemoteServiceDiscovered) {
        d->reportCharacteristics(*link);
        return;
    }
    if (link->discovering)
        return;
    link->discovering = true;
    // Values are not read: nothing here needs them, and reading costs a round trip each.
    link->qt->discoverDetails(QLowEnergyService::SkipValueDiscovery);
}

// Acts only while a detail discovery started by discoverCharacteristics is in flight, so state
// changes nobody asked about are ignored.
void KTQtBluetoothPeripheral::Private::onServiceState(QLowEnergyService* qt, QLowEnergyService::ServiceState serviceState)
{
    ServiceLink* link = linkFor(qt);
    if (!link || !link->discovering)
        return;
    if (serviceState == QLowEnergyService::RemoteServiceDiscovered) {
        link->discovering = false;
        reportCharacteristics(*link);
    } else if (serviceState == QLowEnergyService::InvalidService) {
        link->discovering = false;
        post([service = link->record](const auto& peripheral, KTBluetoothPeripheralDelegate* delegate) {
            delegate->didDiscoverCharacteristicsForService(
                peripheral, service,
                serviceError(QLowEnergyService::UnknownError, QStringLiteral("The service is no longer available.")));
        });
    }
}

// Records are built only once per service, so later calls hand out the same characteristic objects
// with their notify state and values. A service with no characteristics is read again from Qt on
// each call.
void KTQtBluetoothPeripheral::Private::reportCharacteristics(ServiceLink& link)
{
    if (link.record->characteristics().isEmpty()) {
        QList<std::shared_ptr<KTBluetoothCharacteristic>> characteristics;
        for (const QLowEnergyCharacteristic& qt : link.qt->characteristics())
            characteristics.append(
                std::make_shared<KTBluetoothCharacteristic>(qt.uuid(), propertiesFrom(qt.properties()), link.record));
        link.record->setCharacteristics(characteristics);
    }
    post([service = link.record](const auto& peripheral, KTBluetoothPeripheralDelegate* delegate) {
        delegate->didDiscoverCharacteristicsForService(peripheral, service, std::nullopt);
    });
}

// Works only on a link that is up and for a characteristic whose service record belongs to it. A
// characteristic without a client configuration descriptor fails on a later turn rather than at
// once.
void KTQtBluetoothPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<KTBluetoothCharacteristic>& characteristic)
{
    ServiceLink* link = characteristic ? d->linkFor(characteristic->service()) : nullptr;
    if (d->state != KTBluetoothPeripheralState::Connected || !link) {
        qCDebug(lcBle) << "notify request ignored: no link to that characteristic of" << d->info.address().toString();
        return;
    }
    const QLowEnergyCharacteristic qt = link->qt->characteristic(QBluetoothUuid(characteristic->uuid()));
    const QLowEnergyDescriptor configuration = qt.isValid() ? qt.clientCharacteristicConfiguration() : QLowEnergyDescriptor();
    if (!configuration.isValid()) {
        d->post([characteristic](const auto& peripheral, KTBluetoothPeripheralDelegate* delegate) {
            delegate->didUpdateNotificationStateForCharacteristic(
                peripheral, characteristic,
                serviceError(QLowEnergyService::DescriptorWriteError,
                             QStringLiteral("The characteristic cannot notify.")));
        });
        return;
    }
    QByteArray value = QLowEnergyCharacteristic::CCCDDisable;
    if (enabled) {
        // When a characteristic offers both notification and indication, notification is chosen.
        value = (qt.properties() & QLowEnergyCharacteristic::Notify) ? QLowEnergyCharacteristic::CCCDEnableNotification
                                                                      : QLowEnergyCharacteristic::CCCDEnableIndication;
    }
    // Queued before the write: Qt may report the outcome before writeDescriptor() returns.
    link->pendingNotify.push_back({characteristic, enabled, configuration});
    link->qt->writeDescriptor(configuration, value);
}

// Qt's answer is matched to the first pending entry with the same descriptor, and the notify flag
// follows the value that was actually written. A descriptor write that did not come from
// setNotifyValue finds no entry and is ignored.
void KTQtBluetoothPeripheral::Private::onDescriptorWritten(QLowEnergyService* qt, const QLowEnergyDescriptor& descriptor,
                                                          const QByteArray& value)
{
    ServiceLink* link = linkFor(qt);
    if (!link)
        return;
    for (auto it = link->pendingNotify.begin(); it != link->pendingNotify.end(); ++it) {
        if (!(it->descriptor == descriptor))
            continue;
        const auto characteristic = it->characteristic;
        link->pendingNotify.erase(it);
        characteristic->setNotifying(value != QLowEnergyCharacteristic::CCCDDisable);
        post([characteristic](const auto& peripheral, KTBluetoothPeripheralDelegate* delegate) {
            delegate->didUpdateNotificationStateForCharacteristic(peripheral, characteristic, std::nullopt);
        });
        return;
    }
}

// Handles three cases. A descriptor write error settles the oldest pending notify request as done,
// with the state that was requested. A failed write without response is only logged, once per
// link. Any other error fails an in-flight characteristic discovery.
void KTQtBluetoothPeripheral::Private::onServiceError(QLowEnergyService* qt, QLowEnergyService::ServiceError error)
{
    ServiceLink* link = linkFor(qt);
    if (!link)
        return;
    if (error == QLowEnergyService::DescriptorWriteError && !link->pendingNotify.empty()) {
        // The oldest entry is taken because the descriptor error carries no descriptor, and Qt
        // works through one write at a time per service.
        const PendingNotify pending = link->pendingNotify.front();
        link->pendingNotify.pop_front();
        qCDebug(lcBle) << "notify" << (pending.enabled ? "on" : "off") << "for" << pending.characteristic->uuid()
                       << "refused by BlueZ, which takes one request per client: the state asked for already holds";
        pending.characteristic->setNotifying(pending.enabled);
        post([characteristic = pending.characteristic](const auto& peripheral, KTBluetoothPeripheralDelegate* delegate) {
            delegate->didUpdateNotificationStateForCharacteristic(peripheral, characteristic, std::nullopt);
        });
        return;
    }
    if (error == QLowEnergyService::CharacteristicWriteError) {
        if (!writeFailureLogged) {
            writeFailureLogged = true;
            qCWarning(lcBle) << "a write without response to" << info.address().toString()
                             << "failed; further failures on this link are not logged";
        }
        return;
    }
    qCDebug(lcBle) << "service" << link->record->uuid() << "of" << info.address().toString() << "reported error" << error;
    // A service still discovering will settle through onServiceState instead.
    if (link->discovering && qt->state() != QLowEnergyService::RemoteServiceDiscovering) {
        link->discovering = false;
        post([service = link->record, error](const auto& peripheral, KTBluetoothPeripheralDelegate* delegate) {
            delegate->didDiscoverCharacteristicsForService(
                peripheral, service, serviceError(error, QStringLiteral("The characteristics could not be discovered.")));
        });
    }
}

// Updates the record's cached value, then calls the delegate directly. Values for characteristics
// without a record, because their details were never reported, are dropped.
void KTQtBluetoothPeripheral::Private::onValue(QLowEnergyService* qt, const QLowEnergyCharacteristic& characteristic,
                                              const QByteArray& value)
{
    ServiceLink* link = linkFor(qt);
    if (!link)
        return;
    const auto record = link->record->characteristic(characteristic.uuid());
    if (!record)
        return;
    record->setValue(value);
    // Delivered at once: this is the per-message path, and Qt emits it only from D-Bus traffic,
    // never from inside one of our calls.
    auto peripheral = self();
    if (KTBluetoothPeripheralDelegate* delegate = q->delegate(); delegate && peripheral)
        delegate->didUpdateValueForCharacteristic(peripheral, record, std::nullopt);
}

// Neither outcome gets a delegate callback. Drops are only logged here, and Qt's write failures go
// to onServiceError.
void KTQtBluetoothPeripheral::writeValueWithoutResponse(const QByteArray& data,
                                                        const std::shared_ptr<KTBluetoothCharacteristic>& characteristic)
{
    ServiceLink* link = characteristic ? d->linkFor(characteristic->service()) : nullptr;
    if (d->state != KTBluetoothPeripheralState::Connected || !link) {
        qCDebug(lcBle) << "write dropped: no link to that characteristic of" << d->info.address().toString();
        return;
    }
    const QLowEnergyCharacteristic qt = link->qt->characteristic(QBluetoothUuid(characteristic->uuid()));
    if (!qt.isValid()) {
        qCDebug(lcBle) << "write dropped: characteristic" << characteristic->uuid() << "is not on the link";
        return;
    }
    link->qt->writeCharacteristic(qt, data, QLowEnergyService::WriteWithoutResponse);
}

// Returns the MTU less the 3-byte header: an MTU of 23 gives 20 bytes, while an MTU of 3 or less,
// or no link, gives no value.
std::optional<int> KTQtBluetoothPeripheral::maximumWriteValueLengthWithoutResponse() const
{
    if (d->state != KTBluetoothPeripheralState::Connected || !d->controller)
        return std::nullopt;
    const int mtu = d->controller->mtu();
    if (mtu <= kAttWriteHeaderLength)
        return std::nullopt;
    return mtu - kAttWriteHeaderLength;
}

// Reported from here because closeLink has already cut the controller signals that would otherwise
// report it. It reports a disconnect without error, even for an attempt that was still connecting.
void KTQtBluetoothPeripheral::cancelConnection()
{
    if (!hasLink())
        return;
    qCDebug(lcBle) << "cancelling the link to" << d->info.address().toString();
    d->closeLink();
    if (d->central)
        d->central->reportDisconnected(d->self(), std::nullopt);
}

void KTQtBluetoothPeripheral::endLink(const KTBluetoothError& error)
{
    // Read before closeLink resets the state to Disconnected.
    const bool wasConnecting = d->state == KTBluetoothPeripheralState::Connecting;
    if (!hasLink())
        return;
    d->closeLink();
    if (!d->central)
        return;
    // An attempt still connecting is reported as a failed connect, and a link that was up as a
    // disconnect, both carrying the central's error.
    if (wasConnecting)
        d->central->reportFailedToConnect(d->self(), error);
    else
        d->central->reportDisconnected(d->self(), error);
}

// Called from the central's destructor. It closes any link and forgets the central, so nothing is
// reported or posted afterwards.
void KTQtBluetoothPeripheral::detach()
{
    d->closeLink();
    d->central = nullptr;
}

// Resets everything of the current link. Slots are cut before any object is scheduled for
// deletion, and every characteristic of every link is marked as not notifying.
void KTQtBluetoothPeripheral::Private::dropLink()
{
    // Only a link that came up can have had notifications switched on.
    if (state == KTBluetoothPeripheralState::Connected)
        endNotifySessions(adapter, info.address());
    state = KTBluetoothPeripheralState::Disconnected;
    // Any pending discoverServices request is abandoned with the link and never answered.
    servicesRequested = false;
    for (const auto& link : serviceLinks) {
        for (const auto& characteristic : link.record->characteristics())
            characteristic->setNotifying(false);
    }
    // Our slots go now; the objects go later, since this may run inside one of their signals.
    if (linkContext) {
        if (controller)
            QObject::disconnect(controller, nullptr, linkContext, nullptr);
        for (const auto& link : serviceLinks)
            QObject::disconnect(link.qt, nullptr, linkContext, nullptr);
        linkContext->deleteLater();
        linkContext = nullptr;
    }
    // Service and characteristic records held by callers survive, but linkFor no longer finds
    // them, so later calls that use them are ignored.
    serviceLinks.clear();
    services.clear();
    if (controller) {
        // Deferred deletion also takes the service objects, which are children of the controller.
        controller->deleteLater();
        controller = nullptr;
    }
}

void KTQtBluetoothPeripheral::Private::closeLink()
{
    // Copied because dropLink nulls the member. Only an attempt in progress or a link that is up
    // is asked to disconnect.
    QLowEnergyController* closing = state != KTBluetoothPeripheralState::Disconnected ? controller : nullptr;
    // Our slots are gone before Qt reacts, so the cancelled link is reported once, by the caller.
    dropLink();
    // The controller is already scheduled for deletion but still exists until the event loop runs,
    // so the disconnect request can still be sent.
    if (closing)
        closing->disconnectFromDevice();
}
