#pragma once
// Finds a known client again without the user pressing Scan.
//
// It advertises an activity naming this machine, so that the client app can offer to continue it;
// it keeps, in the user defaults, a marker of the last accepted client; and it arms one Bluetooth
// LE scan when the program starts with that marker present, when a client leaves while the marker
// is present, or when the client app hands its activity over. Each arming is announced at once
// with KTHandoffDidBeginNotification (the window keeps its phase through the scan); the scan itself
// starts as soon as Bluetooth is powered on. The Bluetooth LE manager connects to the first device
// the scan finds.
//
// Main thread only: the hub's notifications, the continuation entry and the manager's power
// changes all arrive there.

#include "KTUserActivity.h"
#include "KTUserActivityAdvertiser.h"

#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/KTNotificationCenter.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VXCentralBluetoothManager;

class KTHandoffCoordinatorMac : public QObject {
    Q_OBJECT

public:
    // Posted on the default centre, with no sender and no user info, each time a scan is armed.
    static inline const QString handoffDidBeginNotification = QStringLiteral("KTHandoffDidBeginNotification");

    // What this machine advertises, and the one kind it accepts from the client app.
    static inline const QString kCentralActivityType = QStringLiteral("com.velmoraapps.connect.central");
    static inline const QString kClientActivityType = QStringLiteral("com.velmoraapps.connect.client");
    // Date of the last accepted client (the hub writes it too); only its presence counts here.
    static inline const QString kLastConnectedAtKey = QString::fromLatin1(KTCentralConnectionManager::kLastConnectedAtKey);
    // This machine's identifier, made once.
    static inline const QString kDeviceUUIDKey = QStringLiteral("com.velmoraapps.handoff.deviceUUID");
    static inline const QString kProductID = QStringLiteral("Velmora Rezerud");
    static inline const QString kApiVersion = QString::fromLatin1(KTCentralConnectionManager::kAPIVersion);

    // The Bluetooth LE manager as it is now: it may not exist yet, and a later call may find one.
    using BluetoothManagerSource = std::function<VXCentralBluetoothManager*()>;

    // The coordinator of the program, made on first use with this platform's activity layer and
    // the framework's shared Bluetooth LE manager.
    static KTHandoffCoordinatorMac* shared();

    KTHandoffCoordinatorMac(std::shared_ptr<KTUserActivityAdvertiser> activities, BluetoothManagerSource bluetoothManager);
    // The power observation has this coordinator as its context and ends with it.
    ~KTHandoffCoordinatorMac() override = default;

    // Advertises, listens for clients coming and going, and arms a scan when a peer is known.
    // A second call does nothing.
    void start();
    // Undoes start(): no more listening, no armed scan, the activity withdrawn.
    void stop();

    // A client was accepted: the marker is written (again) and an armed scan is dropped. Works
    // started or not. The handler is the notification's; both names are one operation.
    void handleClientConnected();
    void noteClientConnected();
    // A client left: while started and a peer is known, a scan is armed. It starts on the next turn
    // of the main loop, after the transport has cleaned up after the link that ended.
    void handleClientDisconnected();
    void noteClientDisconnected();

    // The user disconnected or cancelled a scan: the peer is forgotten, so the disconnection that
    // follows arms nothing.
    void userDidDisconnect();

    // The Bluetooth LE manager reported a change of the observed property.
    void observeValueForKeyPath(const QString& keyPath);
    // Starts the armed scan when Bluetooth is powered on; otherwise it stays armed.
    void attemptAutoScan();
    // Makes the activity and makes it current, once.
    void advertiseActivity();
    // An activity handed over by the client app: true (and a scan armed) for the client's kind,
    // false for any other. The activity's user info is not read.
    bool continueActivity(const KTUserActivity& activity);
    // This machine's persistent identifier (upper-case UUID text), made and stored on first need.
    QString deviceUUID();

    // This machine's name as the user sees it; the product name when the system has none.
    static QString machineName();

    const std::optional<KTUserActivity>& advertisedActivity() const { return advertisedActivity_; }
    bool isStarted() const { return isStarted_; }
    bool wantsAutoScan() const { return wantsAutoScan_; }
    bool didObserveBTState() const { return didObserveBTState_; }

private:
    enum class ScanStart { Now, NextTurn };
    // Announces the arming, waits for power, and tries to scan at once or on the next loop turn.
    void armAutoScan(ScanStart start = ScanStart::Now);
    static bool hasKnownPeer();

    std::shared_ptr<KTUserActivityAdvertiser> activities_;
    BluetoothManagerSource bluetoothManager_;

    std::optional<KTUserActivity> advertisedActivity_;
    bool isStarted_ = false;
    bool wantsAutoScan_ = false;
    bool didObserveBTState_ = false;

    QMetaObject::Connection powerObservation_;
    KTObserverToken connectedObserver_;
    KTObserverToken disconnectedObserver_;
};
