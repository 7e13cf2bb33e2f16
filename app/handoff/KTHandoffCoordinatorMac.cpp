/*
 * Keeps the program ready to find a known client again without the user pressing Scan. start()
 * advertises one activity, subscribes to the hub's client connected and disconnected
 * notifications, and arms a scan when the last-connected marker is present in the user defaults.
 * Arming sets wantsAutoScan_, posts the begin notification and hooks the manager's power signal
 * once; attemptAutoScan then calls scan() only when power is on, and clears the flag, so each
 * arming leads to at most one scan. The marker is written on connect and removed by
 * userDidDisconnect; its presence alone decides whether a disconnection re-arms. stop() drops the
 * observers, the armed flag and the activity, but leaves the marker.
 */
#include "KTHandoffCoordinatorMac.h"

#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/KTUserDefaults.h"
#include "VelmoraCoreMac/VXCentralBluetoothManager.h"

#include <QDateTime>
#include <QUuid>

namespace {

// The key path under which the power signal is routed through observeValueForKeyPath; any other
// key path is ignored there.
const QString kBluetoothPowerOnKeyPath = QStringLiteral("bluetoothPowerOn");

}  // namespace

KTHandoffCoordinatorMac* KTHandoffCoordinatorMac::shared()
{
    // Lives as long as the process: the advertised activity ends with it.
    static auto* coordinator = new KTHandoffCoordinatorMac(KTUserActivityAdvertiser::makeDefault(),
                                                           &VXCentralBluetoothManager::sharedInstance);
    return coordinator;
}

// Nothing is observed or advertised until start(); bluetoothManager_ is called each time the
// manager is needed, so a manager that appears later is still found.
KTHandoffCoordinatorMac::KTHandoffCoordinatorMac(std::shared_ptr<KTUserActivityAdvertiser> activities,
                                                 BluetoothManagerSource bluetoothManager)
    : activities_(std::move(activities)), bluetoothManager_(std::move(bluetoothManager))
{
}

void KTHandoffCoordinatorMac::start()
{
    // A second call returns here, so observers are not registered again and no extra scan is
    // armed.
    if (isStarted_)
        return;
    // Set before anything else because noteClientDisconnected ignores every disconnection while
    // this is false.
    isStarted_ = true;
    advertiseActivity();

    auto& center = KTNotificationCenter::defaultCenter();
    connectedObserver_ = center.addObserver(QString::fromLatin1(KTHandoffMacClientConnectedNotification), nullptr,
                                            [this](const KTNotification&) { handleClientConnected(); });
    disconnectedObserver_ = center.addObserver(QString::fromLatin1(KTHandoffMacClientDisconnectedNotification), nullptr,
                                               [this](const KTNotification&) { handleClientDisconnected(); });

    // The marker means a client was accepted before and not forgotten since through
    // userDidDisconnect.
    if (hasKnownPeer()) {
        qCInfo(lcApp) << "[KTHandoffMac] start: known peer, reconnecting";
        armAutoScan();
    } else {
        qCInfo(lcApp) << "[KTHandoffMac] start: no known peer, staying idle";
    }
}

void KTHandoffCoordinatorMac::stop()
{
    // Cleared first, so a disconnection that arrives during teardown arms nothing.
    isStarted_ = false;
    connectedObserver_.reset();
    disconnectedObserver_.reset();
    // Resetting didObserveBTState_ lets a later armAutoScan connect to the power signal afresh.
    if (didObserveBTState_ && bluetoothManager_()) {
        QObject::disconnect(powerObservation_);
        didObserveBTState_ = false;
    }
    wantsAutoScan_ = false;
    // The stored copy is what gets withdrawn; forgetting it lets a later start() advertise again
    // past advertiseActivity's guard.
    if (advertisedActivity_) {
        activities_->invalidate(*advertisedActivity_);
        advertisedActivity_.reset();
    }
}

void KTHandoffCoordinatorMac::handleClientConnected()
{
    noteClientConnected();
}

void KTHandoffCoordinatorMac::noteClientConnected()
{
    // Only the presence of this date is read back, through hasKnownPeer. Clearing the armed flag
    // stops a later power change from scanning while a client is connected.
    KTUserDefaults::standardUserDefaults().setObject(QDateTime::currentDateTime(), kLastConnectedAtKey);
    wantsAutoScan_ = false;
    qCInfo(lcApp) << "[KTHandoffMac] noteClientConnected: wrote lastConnectedAt marker";
}

void KTHandoffCoordinatorMac::handleClientDisconnected()
{
    noteClientDisconnected();
}

void KTHandoffCoordinatorMac::noteClientDisconnected()
{
    // After stop(), a disconnection re-arms nothing even when the marker is still present.
    if (!isStarted_)
        return;
    if (hasKnownPeer()) {
        qCInfo(lcApp) << "[KTHandoffMac] noteClientDisconnected: re-arming reconnect";
        // The news comes from inside the end of the link, and the transport cleans up after it
        // once it has told everyone: the Bluetooth LE manager's reset stops whatever scan is
        // running then. The scan for the next link starts on the next turn, after that clean-up.
        armAutoScan(ScanStart::NextTurn);
    } else {
        qCInfo(lcApp) << "[KTHandoffMac] noteClientDisconnected: no known peer, staying idle";
    }
}

void KTHandoffCoordinatorMac::userDidDisconnect()
{
    qCInfo(lcApp) << "[KTHandoffMac] userDidDisconnect: clearing peer marker";
    // With the marker gone, hasKnownPeer is false, so the disconnection notification that follows
    // stays idle until the next connection writes the marker again.
    KTUserDefaults::standardUserDefaults().removeObjectForKey(kLastConnectedAtKey);
    wantsAutoScan_ = false;
}

void KTHandoffCoordinatorMac::observeValueForKeyPath(const QString& keyPath)
{
    if (keyPath != kBluetoothPowerOnKeyPath)
        return;
    qCInfo(lcApp) << "[KTHandoffMac] KVO: bluetoothPowerOn changed";
    attemptAutoScan();
}

// The only place scan() is called. Example: armed while power is off, it returns with the flag
// still set; the manager's next power change comes back here through observeValueForKeyPath, scans
// and clears the flag. A power change while not armed stops at the first check.
void KTHandoffCoordinatorMac::attemptAutoScan()
{
    if (!wantsAutoScan_) {
        qCInfo(lcApp) << "[KTHandoffMac] attemptAutoScan skipped (wants=n)";
        return;
    }
    VXCentralBluetoothManager* manager = bluetoothManager_();
    if (!manager) {
        qCInfo(lcApp) << "[KTHandoffMac] attemptAutoScan: no VXCentralBluetoothManager";
        return;
    }
    qCInfo(lcApp).noquote() << "[KTHandoffMac] attemptAutoScan: bluetoothPowerOn=" + QString(manager->bluetoothPowerOn() ? "y" : "n");
    // Not powered yet: the scan stays armed and the power observation tries again.
    if (!manager->bluetoothPowerOn())
        return;
    qCInfo(lcApp) << "[KTHandoffMac] calling scan()";
    manager->scan();
    // Cleared only after a real scan, so later power changes do not scan again until something
    // re-arms.
    wantsAutoScan_ = false;
}

void KTHandoffCoordinatorMac::advertiseActivity()
{
    // One activity per coordinator until stop() forgets it.
    if (advertisedActivity_)
        return;
    // The same name goes into the title and into connectionName.
    const QString name = machineName();
    KTUserActivity activity;
    activity.activityType = kCentralActivityType;
    activity.title = QStringLiteral("Connect to ") + name;
    activity.eligibleForHandoff = true;
    activity.eligibleForSearch = false;
    activity.eligibleForPublicIndexing = false;
    activity.userInfo = {
        {QStringLiteral("productID"), kProductID},
        {QStringLiteral("apiVersion"), kApiVersion},
        {QStringLiteral("connectionName"), name},
        {QStringLiteral("uniqueIdentifier"), deviceUUID()},
    };
    // A receiving device needs only the product and the identifier; apiVersion and connectionName
    // may be missing.
    activity.requiredUserInfoKeys = {QStringLiteral("productID"), QStringLiteral("uniqueIdentifier")};
    activities_->becomeCurrent(activity);
    advertisedActivity_ = activity;
}

bool KTHandoffCoordinatorMac::continueActivity(const KTUserActivity& activity)
{
    // Only the type is compared; any activity of the client's kind arms a scan, known peer or not.
    if (activity.activityType != kClientActivityType)
        return false;
    qCInfo(lcApp) << "[KTHandoffMac] continueActivity: handoff received, reconnecting";
    armAutoScan();
    return true;
}

QString KTHandoffCoordinatorMac::deviceUUID()
{
    auto& defaults = KTUserDefaults::standardUserDefaults();
    const QString stored = defaults.stringForKey(kDeviceUUIDKey);
    // An empty stored string counts as absent, so a new identifier is made and stored in its
    // place.
    if (!stored.isEmpty())
        return stored;
    // 36 characters with hyphens and no braces, in upper case, kept across launches through the
    // user defaults.
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.setObject(made, kDeviceUUIDKey);
    return made;
}

QString KTHandoffCoordinatorMac::machineName()
{
    // The name the Bluetooth LE manager shows clients, so both places name this machine alike.
    const QString name = VXCentralBluetoothManager::localName();
    return name.isEmpty() ? kProductID : name;
}

void KTHandoffCoordinatorMac::armAutoScan(ScanStart start)
{
    // Posted before any scan attempt, so the window learns of the arming even when the scan waits
    // for power or for the next turn.
    KTNotificationCenter::defaultCenter().post(handoffDidBeginNotification);
    wantsAutoScan_ = true;
    // When the manager does not exist yet, the hook is tried again at the next arming.
    if (!didObserveBTState_) {
        if (VXCentralBluetoothManager* manager = bluetoothManager_()) {
            powerObservation_ = QObject::connect(manager, &VXCentralBluetoothManager::bluetoothPowerOnChanged, this,
                                                 [this] { observeValueForKeyPath(kBluetoothPowerOnKeyPath); });
            didObserveBTState_ = true;
        }
    }
    // The queued call has this as its context, so Qt drops it if the coordinator is destroyed
    // first.
    if (start == ScanStart::NextTurn)
        QMetaObject::invokeMethod(
            this, [this] { attemptAutoScan(); }, Qt::QueuedConnection);
    else
        attemptAutoScan();
}

bool KTHandoffCoordinatorMac::hasKnownPeer()
{
    // Any stored value counts, however old the date.
    return KTUserDefaults::standardUserDefaults().objectForKey(kLastConnectedAtKey).isValid();
}
