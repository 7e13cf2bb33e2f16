/*
 * Implements the Bluetooth LE central on Qt and BlueZ. An adapter watcher asks BlueZ for its
 * managed objects over the system bus and hands each answer to Private::onProbe, which picks the
 * adapter, builds a QBluetoothLocalDevice for it and derives the central state from its host mode.
 * A scan runs a discovery agent, and onDeviceSeen filters its results by RSSI, wanted service and
 * a per-scan address set before peripheralFor finds or makes the peripheral. Every delegate event
 * is queued through postToDelegate on the Private context object, so it arrives on a later loop
 * turn and is dropped with the central. Peripherals are tracked weakly, and leaving PoweredOn,
 * changing adapter or destroying the central ends or detaches each live one.
 */
#include "KTQtBluetoothCentral.h"

#include "KTBluetoothCentralDelegate.h"
#include "KTDispatch.h"
#include "KTLog.h"
#include "KTQtBluetoothPeripheral.h"
#include "KTQtBluezObjects.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace {

using KTQtBluezObjects::kAdapterInterface;
using KTQtBluezObjects::kObjectManager;
using KTQtBluezObjects::kService;

// What the system bus says about Bluetooth adapters.
struct AdapterProbe {
    KTBluetoothCentralState failure = KTBluetoothCentralState::Unknown;  // Unknown when the probe worked
    QString adapterAddress;  // empty: no adapter
};

}  // namespace

// Watches BlueZ's adapter list on the system bus and reports each change: bluetoothd appearing or
// going away, an adapter added or removed. Qt's local-device object notices none of these.
class KTQtBluetoothAdapterWatcher : public QObject {
    Q_OBJECT

public:
    // Without a system bus connection no watches are set up, and probe() then reports Unsupported
    // by itself.
    explicit KTQtBluetoothAdapterWatcher(std::function<void(const AdapterProbe&)> onProbe)
        : onProbe_(std::move(onProbe)), bus_(QDBusConnection::systemBus())
    {
        if (!bus_.isConnected())
            return;
        // Owner changes of BlueZ's bus name, whether bluetoothd starts, stops or restarts, each
        // trigger a fresh probe.
        auto* serviceWatcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { probe(); });
        // Both object-manager signals on BlueZ's root go to the same slot, which keeps only
        // adapter paths. The string-based SLOT form needs Q_OBJECT and the moc include at the end
        // of the file.
        bus_.connect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                     SLOT(interfacesChanged(QDBusMessage)));
        bus_.connect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                     SLOT(interfacesChanged(QDBusMessage)));
    }

    // Asks for BlueZ's objects; the answer comes through onProbe. Only the newest answer counts.
    void probe()
    {
        // Each call bumps the generation, and a reply carrying an older number is dropped. For
        // example, if probes 1 and 2 overlap, only the answer to probe 2 reaches onProbe.
        const quint64 generation = ++generation_;
        if (!bus_.isConnected()) {
            // The no-bus answer is deferred like a D-Bus reply, so onProbe never runs inside
            // probe() itself.
            KTDispatch::async(this, [this, generation] {
                if (generation == generation_)
                    onProbe_({KTBluetoothCentralState::Unsupported, {}});
            });
            return;
        }
        // The watcher is parented to this object, so a reply still pending when the watcher object
        // goes is never delivered.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(KTQtBluezObjects::managedObjectsCall()), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
            // Deleted later because this lambda runs inside the watcher's own finished signal.
            watcher->deleteLater();
            if (generation == generation_)
                onProbe_(resultOf(*watcher));
        });
    }

public Q_SLOTS:
    // For both signals the first argument is the object path that gained or lost interfaces.
    void interfacesChanged(const QDBusMessage& message)
    {
        // Adapters are the direct children of /org/bluez; devices and GATT objects lie deeper.
        static const QRegularExpression adapterPath(QStringLiteral("^/org/bluez/[^/]+$"));
        const QList<QVariant> arguments = message.arguments();
        // A device or GATT path has further slashes and fails the match, so device churn during a
        // scan does not re-probe.
        if (!arguments.isEmpty() && adapterPath.match(arguments.first().value<QDBusObjectPath>().path()).hasMatch())
            probe();
    }

private:
    // An error reply becomes Unauthorized when the bus denied access and Unsupported otherwise. A
    // good reply gives Unknown, meaning no failure, with the first adapter's address, or with an
    // empty address when there is no adapter.
    static AdapterProbe resultOf(const QDBusPendingCallWatcher& watcher)
    {
        const QDBusMessage reply = watcher.reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            const bool denied = QDBusError(reply).type() == QDBusError::AccessDenied;
            qCInfo(lcBle) << "BlueZ is not available:" << reply.errorName() << reply.errorMessage();
            return {denied ? KTBluetoothCentralState::Unauthorized : KTBluetoothCentralState::Unsupported, {}};
        }
        // The first adapter by object path (hci0 before hci1), as bluetoothd's default adapter.
        const QMap<QString, QString> addresses = adapterAddresses(reply);
        if (addresses.isEmpty())
            return {KTBluetoothCentralState::Unknown, {}};
        // QMap keeps its keys sorted, which is what makes first() the lowest object path.
        return {KTBluetoothCentralState::Unknown, addresses.first()};
    }

    // Object path -> address of each adapter in a GetManagedObjects reply.
    static QMap<QString, QString> adapterAddresses(const QDBusMessage& reply)
    {
        QMap<QString, QString> addresses;
        // Called for every interface of every object in the reply. Only adapter interfaces are
        // kept, keyed by path, so an adapter listed twice collapses to one entry.
        const auto collect = [&](const QString& path, const QString& interface, const QVariantMap& properties) {
            if (interface == kAdapterInterface)
                addresses.insert(path, properties.value(QStringLiteral("Address")).toString());
        };
        KTQtBluezObjects::forEachInterface(reply, collect);
        return addresses;
    }

    std::function<void(const AdapterProbe&)> onProbe_;
    QDBusConnection bus_;
    // Number of the latest probe; only the reply carrying this value is delivered.
    quint64 generation_ = 0;
};

// State shared by the central's methods. q points back to the owner so deferred events can reach
// its delegate.
struct KTQtBluetoothCentral::Private {
    KTQtBluetoothCentral* q = nullptr;
    // Deferred events die with it, so none reaches a delegate after the central is gone.
    QObject context;
    KTBluetoothCentralState state = KTBluetoothCentralState::Unknown;
    // False until the first setState, so the first state is reported even when it equals the
    // initial Unknown.
    bool stateReported = false;
    std::unique_ptr<KTQtBluetoothAdapterWatcher> watcher;
    // Null while there is no usable adapter; onProbe compares new probe results against it to
    // detect an adapter change.
    QBluetoothAddress adapterAddress;
    // Rebuilt only when the adapter changes. Its host-mode signal drives power-state updates.
    std::unique_ptr<QBluetoothLocalDevice> localDevice;

    // Set exactly while a scan runs; isScanning() reads it and discardAgent() clears it.
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> agent;
    // A scanned device must advertise at least one of these to be reported.
    QList<QUuid> scanServices;
    // Addresses already reported in the current scan, cleared when each scan starts. A device
    // BlueZ reports on every property change therefore reaches the delegate once per scan.
    QSet<quint64> reportedThisScan;

    // Every peripheral made here, so that a device with a link keeps its object and all can be
    // detached when the central goes.
    std::vector<std::weak_ptr<KTQtBluetoothPeripheral>> peripherals;

    void onProbe(const AdapterProbe& probe);
    void updatePowerState();
    void setState(KTBluetoothCentralState newState);
    void endAllLinks(const QString& reason);
    void onDeviceSeen(const QBluetoothDeviceInfo& info);
    std::shared_ptr<KTQtBluetoothPeripheral> peripheralFor(const QBluetoothDeviceInfo& info);
    void discardAgent();

    template <class Fn>
    void postToDelegate(Fn fn)
    {
        // The lambda captures this but is queued on context, which dies with Private, so it never
        // runs after the central is gone. The delegate is fetched when the event runs, so a
        // delegate changed in the meantime is the one called.
        KTDispatch::async(&context, [this, fn = std::move(fn)] {
            if (KTBluetoothCentralDelegate* delegate = q->delegate())
                fn(delegate);
        });
    }
};

// The watcher's callback reaches into d, so d is built before the first probe. That probe's answer
// arrives later and sets the first reported state.
KTQtBluetoothCentral::KTQtBluetoothCentral(KTBluetoothCentralDelegate* delegate)
    : KTBluetoothCentral(delegate), d(std::make_unique<Private>())
{
    d->q = this;
    d->watcher = std::make_unique<KTQtBluetoothAdapterWatcher>([this](const AdapterProbe& probe) { d->onProbe(probe); });
    d->watcher->probe();
}

// Stops any scan, then detaches each living peripheral. Detaching closes its link and clears its
// central pointer, so a peripheral held elsewhere outlives the central without calling back into
// it.
KTQtBluetoothCentral::~KTQtBluetoothCentral()
{
    d->discardAgent();
    for (const auto& weak : d->peripherals) {
        if (auto peripheral = weak.lock())
            peripheral->detach();
    }
}

KTBluetoothCentralState KTQtBluetoothCentral::state() const
{
    // Unknown until the first probe answer has been applied.
    return d->state;
}

bool KTQtBluetoothCentral::isScanning() const
{
    return d->agent != nullptr;
}

QObject* KTQtBluetoothCentral::eventContext() const
{
    return &d->context;
}

// A failed probe, or one that found no adapter, clears the adapter and reports the failure. For
// example, Unauthorized stays Unauthorized, and a working probe without an adapter becomes
// Unsupported. A new address, or the first one after a cleared adapter, tears down links and the
// scan and builds a new local device. Every successful probe ends by re-reading the power state.
void KTQtBluetoothCentral::Private::onProbe(const AdapterProbe& probe)
{
    const QBluetoothAddress address(probe.adapterAddress);
    if (probe.failure != KTBluetoothCentralState::Unknown || address.isNull()) {
        localDevice.reset();
        adapterAddress = QBluetoothAddress();
        setState(probe.failure != KTBluetoothCentralState::Unknown ? probe.failure : KTBluetoothCentralState::Unsupported);
        return;
    }
    if (address != adapterAddress || !localDevice) {
        // Another adapter: links made through the old one are gone with it.
        endAllLinks(QStringLiteral("The Bluetooth adapter changed."));
        // Any scan is bound to the old adapter's address, so it cannot carry on with the new
        // adapter.
        discardAgent();
        adapterAddress = address;
        localDevice = std::make_unique<QBluetoothLocalDevice>(address);
        // Host-mode changes, such as the adapter being powered off or on, re-derive the state.
        // Using context as receiver ties the connection to the central's lifetime.
        QObject::connect(localDevice.get(), &QBluetoothLocalDevice::hostModeStateChanged, &context,
                         [this] { updatePowerState(); });
        qCInfo(lcBle) << "Bluetooth adapter" << address.toString();
    }
    updatePowerState();
}

void KTQtBluetoothCentral::Private::updatePowerState()
{
    // An invalid local device reads as Unsupported. Any host mode other than powered off counts as
    // PoweredOn.
    if (!localDevice || !localDevice->isValid()) {
        setState(KTBluetoothCentralState::Unsupported);
        return;
    }
    setState(localDevice->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? KTBluetoothCentralState::PoweredOff
                                                                             : KTBluetoothCentralState::PoweredOn);
}

void KTQtBluetoothCentral::Private::setState(KTBluetoothCentralState newState)
{
    // Only real changes are reported, plus the very first state.
    if (newState == state && stateReported)
        return;
    const KTBluetoothCentralState oldState = state;
    state = newState;
    stateReported = true;
    qCDebug(lcBle) << "central state" << static_cast<int>(oldState) << "->" << static_cast<int>(newState);
    // The delegate reads state() when the event runs, so two quick changes can both be seen as the
    // later state.
    postToDelegate([this](KTBluetoothCentralDelegate* delegate) { delegate->centralManagerDidUpdateState(*q); });
    // Only leaving PoweredOn tears things down. For example, PoweredOn to PoweredOff ends the scan
    // and the links, while PoweredOff to Unsupported does neither. The state is already updated
    // here, so the error code carries the new state.
    if (oldState == KTBluetoothCentralState::PoweredOn && newState != KTBluetoothCentralState::PoweredOn) {
        discardAgent();
        endAllLinks(QStringLiteral("Bluetooth is no longer powered on."));
    }
}

void KTQtBluetoothCentral::Private::endAllLinks(const QString& reason)
{
    // The error code is the state at the time of the call. Coming from setState that is the new
    // state; coming from an adapter change in onProbe it is the state before the change.
    const KTBluetoothError error{QStringLiteral("KTBluetoothCentral"), static_cast<long>(state), reason};
    for (const auto& weak : peripherals) {
        if (auto peripheral = weak.lock())
            peripheral->endLink(error);
    }
}

// Refused unless powered on. A running scan is discarded first so its late signals cannot mix into
// the new results, and the reported set is cleared so every matching device is reported again.
void KTQtBluetoothCentral::scanForPeripheralsWithServices(const QList<QUuid>& serviceUuids)
{
    if (d->state != KTBluetoothCentralState::PoweredOn) {
        qCWarning(lcBle) << "scan ignored: Bluetooth is not powered on";
        return;
    }
    d->discardAgent();
    d->scanServices = serviceUuids;
    d->reportedThisScan.clear();
    // The agent is bound to the adapter in use.
    d->agent = std::make_unique<QBluetoothDeviceDiscoveryAgent>(d->adapterAddress);
    // No time limit: the scan runs until stopScan().
    d->agent->setLowEnergyDiscoveryTimeout(0);
    QObject::connect(d->agent.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, &d->context,
                     [this](const QBluetoothDeviceInfo& info) { d->onDeviceSeen(info); });
    QObject::connect(d->agent.get(), &QBluetoothDeviceDiscoveryAgent::deviceUpdated, &d->context,
                     [this](const QBluetoothDeviceInfo& info) { d->onDeviceSeen(info); });
    // On an error the agent is dropped, so isScanning() turns false. No delegate event is sent for
    // this.
    QObject::connect(d->agent.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, &d->context,
                     [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                         qCWarning(lcBle) << "scan stopped:" << error << (d->agent ? d->agent->errorString() : QString());
                         d->discardAgent();
                     });
    qCDebug(lcBle) << "scanning for" << serviceUuids;
    // Only LE discovery is started; classic inquiry is not used.
    d->agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void KTQtBluetoothCentral::stopScan()
{
    d->discardAgent();
}

void KTQtBluetoothCentral::Private::discardAgent()
{
    // Safe to call with no scan running, which lets scan start, stopScan and teardown call it
    // unconditionally.
    if (!agent)
        return;
    // Disconnected first so a stopping agent's last signals never reach onDeviceSeen or the error
    // handler.
    QObject::disconnect(agent.get(), nullptr, &context, nullptr);
    agent->stop();
    // Later: this may run inside one of the agent's own signals.
    agent.release()->deleteLater();
}

void KTQtBluetoothCentral::Private::onDeviceSeen(const QBluetoothDeviceInfo& info)
{
    // No core-configuration check: how Qt classes a dual-mode device depends on what BlueZ kept of
    // it, and a device advertising one of the scanned GATT services is an LE peripheral anyway.
    // No RSSI: a device BlueZ remembers from before, not one heard in this scan.
    if (info.rssi() == 0)
        return;
    const QList<QBluetoothUuid> advertised = info.serviceUuids();
    bool offersService = false;
    // For example, when scanning for A and B, a device advertising only B passes, and one
    // advertising only C is skipped. With an empty service list offersService stays false, so no
    // device passes.
    for (const QUuid& wanted : std::as_const(scanServices))
        offersService = offersService || advertised.contains(QBluetoothUuid(wanted));
    if (!offersService)
        return;
    // The address is recorded before the peripheral is built, so the deviceUpdated copies that
    // follow in this scan are skipped.
    const quint64 address = info.address().toUInt64();
    if (reportedThisScan.contains(address))
        return;
    reportedThisScan.insert(address);

    auto peripheral = peripheralFor(info);
    // The advertisement lists every UUID the device advertised, not only the wanted ones.
    KTBluetoothAdvertisement advertisement{info.name(), {}};
    for (const QBluetoothUuid& uuid : advertised)
        advertisement.serviceUuids.append(uuid);
    const int rssi = info.rssi();
    qCDebug(lcBle) << "found" << info.address().toString() << info.name() << "rssi" << rssi;
    // The peripheral is captured by value, so the queued event keeps it alive until the delegate
    // has it.
    postToDelegate([this, peripheral, advertisement, rssi](KTBluetoothCentralDelegate* delegate) {
        delegate->didDiscoverPeripheral(*q, peripheral, advertisement, rssi);
    });
}

// Expired entries are pruned first. A peripheral for the same address that is connecting or
// connected is reused, so the delegate gets the object that holds the link. Otherwise a new one is
// made and tracked, which means a disconnected device gets a fresh object from each scan.
std::shared_ptr<KTQtBluetoothPeripheral> KTQtBluetoothCentral::Private::peripheralFor(const QBluetoothDeviceInfo& info)
{
    const quint64 address = info.address().toUInt64();
    std::erase_if(peripherals, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : peripherals) {
        auto existing = weak.lock();
        if (existing && existing->address() == address && existing->hasLink())
            return existing;
    }
    auto peripheral = std::make_shared<KTQtBluetoothPeripheral>(q, info);
    peripherals.push_back(peripheral);
    return peripheral;
}

// Only peripherals of this backend can connect. When Bluetooth is not powered on, the failure goes
// through the same deferred report as a real one. beginConnection ignores a peripheral that
// already has a link.
void KTQtBluetoothCentral::connectPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    auto ours = std::dynamic_pointer_cast<KTQtBluetoothPeripheral>(peripheral);
    if (!ours) {
        qCWarning(lcBle) << "connect ignored: the peripheral was not reported by this central";
        return;
    }
    if (d->state != KTBluetoothCentralState::PoweredOn) {
        reportFailedToConnect(ours, KTBluetoothError{QStringLiteral("KTBluetoothCentral"), static_cast<long>(d->state),
                                                     QStringLiteral("Bluetooth is not powered on.")});
        return;
    }
    ours->beginConnection(d->adapterAddress);
}

void KTQtBluetoothCentral::cancelPeripheralConnection(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // Peripherals of another backend are ignored without a report.
    if (auto ours = std::dynamic_pointer_cast<KTQtBluetoothPeripheral>(peripheral))
        ours->cancelConnection();
}

// Deferred events hold the peripheral, as the stack holds a peripheral it is reporting on: a
// cancelled link is still reported after the caller has let go of the peripheral.
void KTQtBluetoothCentral::reportConnected(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // Guards against an empty pointer, which a peripheral's self() returns once no shared pointer
    // owns it.
    if (!peripheral)
        return;
    d->postToDelegate([this, peripheral](KTBluetoothCentralDelegate* delegate) {
        delegate->didConnectPeripheral(*this, peripheral);
    });
}

void KTQtBluetoothCentral::reportFailedToConnect(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                 const std::optional<KTBluetoothError>& error)
{
    if (!peripheral)
        return;
    d->postToDelegate([this, peripheral, error](KTBluetoothCentralDelegate* delegate) {
        delegate->didFailToConnectPeripheral(*this, peripheral, error);
    });
}

void KTQtBluetoothCentral::reportDisconnected(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                              const std::optional<KTBluetoothError>& error)
{
    if (!peripheral)
        return;
    d->postToDelegate([this, peripheral, error](KTBluetoothCentralDelegate* delegate) {
        delegate->didDisconnectPeripheral(*this, peripheral, error);
    });
}

#include "KTQtBluetoothCentral.moc"
