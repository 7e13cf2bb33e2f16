/*
 * Keeps the model behind the main window's transport panels and republishes it as a
 * KTCentralUIState through onChange_ after each change and on every refresh-timer tick. Its inputs
 * are notifications (transmission start and stop, Bluetooth discovery changes, connection
 * failures, handoff scans), the Bluetooth manager's state signal, USB client lists handed to
 * updateUSBClients, and transition calls from the user's buttons and the manager's reports.
 * Bluetooth progress lives in one bluetoothPhase_ variant; transmittingClients_,
 * discoveredDevices_ and usbConnectedSince_ hold the rest. start() must run before anything is
 * observed or refreshed, and stop() undoes it. While isHandoffScan_ is set, manager reports of
 * scanning and connecting leave the phase alone.
 */
#include "KTCentralViewModel.h"

#include "VelmoraCoreMac/KTCentralThroughputMeter.h"
#include "VelmoraCoreMac/KTCentralTransmissionManager.h"
#include "VelmoraCoreMac/VXCentralBluetoothManager.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

// The Handoff coordinator's announcement of a scan it armed (its own header names it too; the view
// model only needs the name).
const QString kHandoffDidBegin = QStringLiteral("KTHandoffDidBeginNotification");

// Only a value stored as a QString counts: a missing key gives an invalid QVariant and a value of
// another type is not converted, so both yield nullopt and the caller's default applies.
std::optional<QString> textEntry(const QVariantMap& userInfo, const QString& key)
{
    const QVariant value = userInfo.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

}  // namespace

KTCentralViewModel::KTCentralViewModel(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {}

KTCentralViewModel::~KTCentralViewModel() = default;

VXCentralBluetoothManager* KTCentralViewModel::manager() const
{
    // With no provider installed this is null, and every method that needs the manager then
    // returns without changing anything.
    return services_.bluetoothManager ? services_.bluetoothManager() : nullptr;
}

bool KTCentralViewModel::isRefreshing() const
{
    // False before start(), after stop() and while refresh is suspended, since the timer is then
    // absent or stopped.
    return refreshTimer_ && refreshTimer_->isActive();
}

void KTCentralViewModel::start()
{
    KTNotificationCenter& center = KTNotificationCenter::defaultCenter();
    // The observer handles are kept in observers_, which stop() clears.
    observers_.push_back(center.addObserver(QString::fromLatin1(KTCentralTransmissionManagerIsTransmitting), nullptr,
                                            [this](const KTNotification& note) { handleTransmitting(note); }));
    observers_.push_back(center.addObserver(QString::fromLatin1(KTCentralTransmissionManagerStoppedTransmitting), nullptr,
                                            [this](const KTNotification& note) { handleStoppedTransmitting(note); }));
    observers_.push_back(center.addObserver(QString::fromLatin1(KTCentralBluetoothDiscoveryChangedNotification), nullptr,
                                            [this](const KTNotification&) { handleDiscoveryChanged(); }));
    observers_.push_back(center.addObserver(QString::fromLatin1(KTCentralBluetoothConnectionFailedNotification), nullptr,
                                            [this](const KTNotification& note) { handleConnectionFailed(note); }));
    observers_.push_back(center.addObserver(kHandoffDidBegin, nullptr, [this](const KTNotification&) { handleHandoffDidBegin(); }));

    if (VXCentralBluetoothManager* bluetooth = manager()) {
        // The signal may come from the manager in the middle of its own work: only note it here.
        stateObservation_ = connect(bluetooth, &VXCentralBluetoothManager::stateChanged, this,
                                    [this] { observeValueForKeyPath(QStringLiteral("state")); });
    }

    // Set before startRefreshTimer, which refuses to create the timer while this flag is false.
    started_ = true;
    startRefreshTimer();

    // The explicit publish is still needed: refreshBluetoothState publishes only when it changes
    // the phase, so with an unchanged phase the view would otherwise wait a whole timer interval
    // for its first state.
    refreshBluetoothState();
    publish();
}

void KTCentralViewModel::stop()
{
    observers_.clear();
    disconnect(stateObservation_);
    stateObservation_ = {};
    // The next start() creates a fresh timer, because startRefreshTimer builds one whenever this
    // pointer is null.
    delete refreshTimer_;
    refreshTimer_ = nullptr;
    started_ = false;
}

void KTCentralViewModel::startRefreshTimer()
{
    // No ticks while stopped or suspended; setRefreshSuspended(false) and start() both call this
    // again to resume.
    if (!started_ || refreshSuspended_)
        return;
    if (!refreshTimer_) {
        // Owned by the view model: it ends with it, and its ticks never outlive it.
        refreshTimer_ = new QTimer(this);
        refreshTimer_->setInterval(kRefreshIntervalMs);
        refreshTimer_->setTimerType(Qt::PreciseTimer);
        connect(refreshTimer_, &QTimer::timeout, this, &KTCentralViewModel::publish);
    }
    // Calling start on a running QTimer restarts its interval, so a resume waits a full interval
    // before the next tick.
    refreshTimer_->start();
}

void KTCentralViewModel::setRefreshSuspended(bool suspended)
{
    // Equal calls do nothing, so repeated suspends or resumes never publish twice.
    if (suspended == refreshSuspended_)
        return;
    refreshSuspended_ = suspended;
    if (suspended) {
        if (refreshTimer_)
            refreshTimer_->stop();
        return;
    }
    // Resuming before start() only records the flag; start() then creates the timer itself.
    if (!started_)
        return;
    startRefreshTimer();
    // Publishes at once so the view is current without waiting up to one interval for the next
    // tick.
    publish();
}

void KTCentralViewModel::handleTransmitting(const KTNotification& notification)
{
    setTransmitting(notification, true);
}

void KTCentralViewModel::handleStoppedTransmitting(const KTNotification& notification)
{
    setTransmitting(notification, false);
}

void KTCentralViewModel::setTransmitting(const KTNotification& notification, bool transmitting)
{
    // A notification without a client, or with a client that has no key, changes nothing and
    // publishes nothing.
    const auto client = notification.userInfo.value(QStringLiteral("client")).value<std::shared_ptr<VXClient>>();
    if (!client)
        return;
    const std::optional<QString> key = clientKey(*client);
    if (!key)
        return;
    if (transmitting)
        transmittingClients_.insert(*key);
    else
        transmittingClients_.remove(*key);
    // Publishes even when the set did not change, for example on a second start notification for
    // the same client.
    publish();
}

void KTCentralViewModel::handleDiscoveryChanged()
{
    VXCentralBluetoothManager* bluetooth = manager();
    if (!bluetooth)
        return;
    QList<KTDiscoveredDevice> devices;
    // The list is always replaced, but only published while the phase is scanning; in any other
    // phase it waits for the next publish.
    for (const KTDiscoveredDeviceInfo& info : bluetooth->ktDiscoveredDevices())
        devices.append(KTDiscoveredDevice{info.identifier(), info.name(), info.subtitle()});
    discoveredDevices_ = std::move(devices);
    if (bluetoothPhase_.is<BluetoothPhase::scanning>())
        publish();
}

void KTCentralViewModel::handleConnectionFailed(const KTNotification& notification)
{
    // Cleared so that the next scan and connect reports move the phase again instead of being
    // ignored as handoff activity.
    isHandoffScan_ = false;
    const QString deviceName = textEntry(notification.userInfo, QStringLiteral("deviceName")).value_or(KTCentralText("the device"));
    const QString diagnostic = textEntry(notification.userInfo, QStringLiteral("diagnostic")).value_or(QStringLiteral("unknown error"));
    // The failed phase replaces whatever phase was current; without the notification's entries the
    // name falls back to the translated "the device" and the diagnostic to "unknown error".
    bluetoothPhase_ = BluetoothPhase::failed{
        deviceName,
        KTCentralText("The device connected but didn't respond. Open the Velmora app on it and bring it to the foreground, then "
                      "try again — or connect over USB."),
        diagnostic};
    publish();
}

void KTCentralViewModel::handleHandoffDidBegin()
{
    // Nothing is published here: the phase stays as it is, and the flag makes scanStarted,
    // connectingToDevice and connectToDevice leave it untouched until a connection, a failure or a
    // return to idle clears it.
    discoveredDevices_.clear();
    isHandoffScan_ = true;
}

void KTCentralViewModel::observeValueForKeyPath(const QString& keyPath)
{
    if (keyPath != QLatin1String("state"))
        return;
    // Queued, so the manager's state is read again only after the code that emitted the signal has
    // returned.
    QMetaObject::invokeMethod(this, [this] { refreshBluetoothState(); }, Qt::QueuedConnection);
}

QString KTCentralViewModel::bluetoothStateMessage(qint64 state)
{
    // States 0 and 1 share the starting-up text; any value outside 0 to 4 yields an empty string.
    switch (state) {
    case 0:
    case 1:
        return KTCentralText("Bluetooth is starting up. This should only take a moment.");
    case 2:
        return KTCentralText("This computer doesn't support Bluetooth Low Energy. Connect your device over USB instead.");
    case 3:
        return KTCentralText(
            "Velmora Rezerud isn't authorized to use Bluetooth. Grant access by adding your user to the bluetooth group, then log in "
            "again.");
    case 4:
        return KTCentralText(
            "Turn Bluetooth on in the Bluetooth settings to discover iPads and iPhones running a Velmora app. USB stays available in "
            "the meantime.");
    default:
        return {};
    }
}

void KTCentralViewModel::refreshBluetoothState()
{
    VXCentralBluetoothManager* bluetooth = manager();
    if (!bluetooth)
        return;
    const qint64 state = bluetooth->state();
    // States 0 to 3 give unavailable and state 4 gives poweredOff, each with its own message.
    // State 5 restores idle only from those two phases, so a scan or connection in progress is
    // kept; for example, with the phase connected and state 5 the else branch returns without
    // publishing. Any other value returns the same way.
    if (state >= 0 && state <= 3) {
        bluetoothPhase_ = BluetoothPhase::unavailable{bluetoothStateMessage(state)};
    } else if (state == 4) {
        bluetoothPhase_ = BluetoothPhase::poweredOff{bluetoothStateMessage(state)};
    } else if (state == 5 && (bluetoothPhase_.is<BluetoothPhase::poweredOff>() || bluetoothPhase_.is<BluetoothPhase::unavailable>())) {
        bluetoothPhase_ = BluetoothPhase::idle{};
    } else {
        return;
    }
    publish();
}

void KTCentralViewModel::updateUSBClients(const QList<std::shared_ptr<VXUSBClient>>& clients)
{
    // Only clients whose state() is 1 are listed; null entries are skipped.
    usbClients_.clear();
    for (const auto& client : clients) {
        if (client && client->state() == 1)
            usbClients_.append(client);
    }
    QSet<std::uint32_t> listed;
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& client : std::as_const(usbClients_)) {
        // A client without a device ID is still listed, but gets no connection time.
        if (!client->deviceID())
            continue;
        listed.insert(*client->deviceID());
        // The first time a device ID is seen is kept across updates; an ID that drops out loses
        // its entry below, so if it comes back it gets a new time.
        if (!usbConnectedSince_.contains(*client->deviceID()))
            usbConnectedSince_.insert(*client->deviceID(), now);
    }
    for (auto it = usbConnectedSince_.begin(); it != usbConnectedSince_.end();) {
        if (listed.contains(it.key()))
            ++it;
        else
            it = usbConnectedSince_.erase(it);
    }
    pruneTransmittingClients();
    publish();
}

void KTCentralViewModel::pruneTransmittingClients()
{
    // A key stays in transmittingClients_ only while its client is a listed USB client or the
    // connected Bluetooth client.
    QSet<QString> listed;
    for (const auto& client : std::as_const(usbClients_)) {
        if (const auto key = clientKey(*client))
            listed.insert(*key);
    }
    if (const auto* connected = std::get_if<BluetoothPhase::connected>(&bluetoothPhase_); connected && connected->client) {
        if (const auto key = clientKey(*connected->client))
            listed.insert(*key);
    }
    transmittingClients_.intersect(listed);
}

void KTCentralViewModel::publish()
{
    // Built on the calling thread, so the state reflects the model at the moment of the call even
    // when delivery is queued.
    const KTCentralUIState state = makeUIState();
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // A copy: the subscriber may replace itself while it runs.
        if (const OnChange callback = onChange_)
            callback(state);
        return;
    }
    // The view model as context: the delivery is dropped when it is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            if (const OnChange callback = onChange_)
                callback(state);
        },
        Qt::QueuedConnection);
}

// --- transitions

void KTCentralViewModel::returnToIdle()
{
    // Idle is published first; refreshBluetoothState then re-reads the manager and may replace
    // idle with poweredOff or unavailable and publish again.
    bluetoothPhase_ = BluetoothPhase::idle{};
    publish();
    isHandoffScan_ = false;
    discoveredDevices_.clear();
    refreshBluetoothState();
}

void KTCentralViewModel::userScan()
{
    VXCentralBluetoothManager* bluetooth = manager();
    if (!bluetooth)
        return;
    // The manager is cleaned up before the new scan, and the scanning phase is published before
    // scan() so the panel switches even if the manager reports nothing right away.
    bluetooth->cleanup();
    discoveredDevices_.clear();
    isHandoffScan_ = false;
    bluetoothPhase_ = BluetoothPhase::scanning{};
    publish();
    bluetooth->scan();
}

void KTCentralViewModel::cancelScan()
{
    VXCentralBluetoothManager* bluetooth = manager();
    if (!bluetooth)
        return;
    // The handoff callback runs before the manager stops, and both the scan and connect panels'
    // Cancel buttons end up here.
    if (services_.handoffUserDidDisconnect)
        services_.handoffUserDidDisconnect();
    bluetooth->stopScan();
    bluetooth->cleanup();
    returnToIdle();
}

void KTCentralViewModel::userDisconnect()
{
    if (services_.handoffUserDidDisconnect)
        services_.handoffUserDidDisconnect();
    if (VXCentralBluetoothManager* bluetooth = manager())
        bluetooth->cleanup();
    if (services_.throughput)
        services_.throughput->reset();
    returnToIdle();
}

void KTCentralViewModel::useUSB()
{
    returnToIdle();
}

void KTCentralViewModel::retry()
{
    // useUSB returns to idle and re-reads the Bluetooth state, which the check below depends on.
    useUSB();
    // The state was just read again: while Bluetooth is off, missing or not ours to use, a scan
    // would find nothing and its panel would slide for ever, so the warning stays.
    if (bluetoothPhase_.is<BluetoothPhase::poweredOff>() || bluetoothPhase_.is<BluetoothPhase::unavailable>())
        return;
    userScan();
}

void KTCentralViewModel::connectToDevice(const KTDiscoveredDevice& device)
{
    VXCentralBluetoothManager* bluetooth = manager();
    if (!bluetooth)
        return;
    // During a handoff scan the phase stays as it is, but the connection is still requested.
    if (!isHandoffScan_) {
        bluetoothPhase_ = BluetoothPhase::connecting{device.name};
        publish();
    }
    bluetooth->ktConnectToDiscoveredDeviceWithIdentifier(device.identifier);
}

void KTCentralViewModel::scanStarted()
{
    discoveredDevices_.clear();
    if (isHandoffScan_)
        return;
    bluetoothPhase_ = BluetoothPhase::scanning{};
    publish();
}

void KTCentralViewModel::connectingToDevice(const std::optional<QString>& name)
{
    if (isHandoffScan_)
        return;
    bluetoothPhase_ = BluetoothPhase::connecting{name};
    publish();
}

void KTCentralViewModel::receivedDeviceName(const QString& name)
{
    // A name that arrives after the connecting phase has ended is dropped.
    if (!bluetoothPhase_.is<BluetoothPhase::connecting>())
        return;
    bluetoothPhase_ = BluetoothPhase::connecting{name};
    publish();
}

void KTCentralViewModel::connectedBluetoothClient(const std::shared_ptr<VXClient>& client)
{
    // A completed connection ends any handoff scan, so later scan reports move the phase again.
    isHandoffScan_ = false;
    bluetoothPhase_ = BluetoothPhase::connected{client, QDateTime::currentDateTime()};
    publish();
}

void KTCentralViewModel::disconnectedBluetooth()
{
    // Throughput is reset on every disconnect report, whatever the phase.
    if (services_.throughput)
        services_.throughput->reset();
    // Only a link that was coming up or up ends here: a late report of a link a failure or the
    // user's new scan already gave up must not wipe the panel that now shows that.
    if (bluetoothPhase_.is<BluetoothPhase::connecting>() || bluetoothPhase_.is<BluetoothPhase::connected>())
        bluetoothPhase_ = BluetoothPhase::idle{};
    // Pruned after the phase change, so the Bluetooth client that went away no longer counts as
    // transmitting once the phase has returned to idle.
    pruneTransmittingClients();
    publish();
    // After a disconnect the manager's state is read again, so a panel that went idle because
    // Bluetooth turned off shows the warning instead.
    refreshBluetoothState();
}
