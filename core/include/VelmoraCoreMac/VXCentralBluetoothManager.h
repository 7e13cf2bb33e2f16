#pragma once
// The desktop as a Bluetooth LE central for the client app: scans for the client's service, lists
// the devices found in discovery order, connects to the first one found (or to one the user picks),
// guards each attempt with a timeout, switches the client's characteristics to notify, reassembles
// its messages, answers its handshake, and hands every further message of an accepted client to the
// shared client data handling. One link at a time: the loss of any link resets all of them.
//
// Progress goes to the delegate (the connection hub); discovery changes and failed attempts are
// posted as KTCentralBluetoothDiscoveryChangedNotification and
// KTCentralBluetoothConnectionFailedNotification (object: the manager).
//
// Messages go to the client data handling (KTCentralConnectionTypeManager, the base) with the
// client the delegate lists for the link, and only once the link's handshake was accepted; the
// base then handles them for a client its acceptance test passes (the hub sets it).
//
// One per process (instantiateWithProductToSendOut). Main thread only: the platform central is
// made here and reports on the main loop.

#include "KTBluetoothCentralDelegate.h"
#include "KTBluetoothPeripheral.h"
#include "KTBluetoothPeripheralDelegate.h"
#include "KTCentralConnectionTypeManager.h"
#include "KTDiscoveredDeviceInfo.h"
#include "VXCentralBluetoothConnectionDelegate.h"
#include "VelmoraCoreMacExport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <memory>

class KTBluetoothCentral;
class VXBluetoothDataQueueData;
class VXCentralBluetoothConnection;
class VXCentralBluetoothManagerDelegate;

// Notifications on the default centre, sent by the manager; the values are the names themselves.
// Posted (no user info) when the discovery list changed or was cleared.
VELMORA_EXPORT extern const char KTCentralBluetoothDiscoveryChangedNotification[];
// Posted when a connection attempt failed or timed out before the handshake; user info
// "deviceName" and "diagnostic" (texts).
VELMORA_EXPORT extern const char KTCentralBluetoothConnectionFailedNotification[];

class VELMORA_EXPORT VXCentralBluetoothManager : public QObject,
                                  public KTCentralConnectionTypeManager,
                                  public KTBluetoothCentralDelegate,
                                  public KTBluetoothPeripheralDelegate,
                                  public VXCentralBluetoothConnectionDelegate {
    Q_OBJECT
    Q_PROPERTY(qint64 state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool bluetoothPowerOn READ bluetoothPowerOn NOTIFY bluetoothPowerOnChanged)

public:
    // Seconds; tests shorten them.
    struct Intervals {
        // How long an attempt may take from its start, and again from the link coming up, until
        // the client's handshake is accepted.
        double connectionTimeout = 8.0;
        // The client app expects its characteristics switched on one after the other, not at
        // once: the out one at discovery, the in one and then the realtime one this much later.
        double inNotifyDelay = 2.0;
        double realtimeNotifyDelay = 4.0;
    };
    // The wire API version this side speaks and asks of clients.
    static inline const QString kApiVersion = QStringLiteral("2.1");

    // Makes a new manager and stores it as the shared one, destroying the previous one.
    static void instantiateWithProductToSendOut(const QString& product, const QString& version);
    // The shared manager, or null before instantiateWithProductToSendOut().
    static VXCentralBluetoothManager* sharedInstance();
    // Replaces (and destroys) the shared manager; null empties the slot (tests).
    VELMORA_INTERNAL static void setSharedInstance(std::unique_ptr<VXCentralBluetoothManager> manager);

    VXCentralBluetoothManager(const QString& productToSendOut, const QString& versionToSendOut);
    VXCentralBluetoothManager(const QString& productToSendOut, const QString& versionToSendOut, Intervals intervals);
    ~VXCentralBluetoothManager() override;

    VXCentralBluetoothManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(VXCentralBluetoothManagerDelegate* delegate) { delegate_ = delegate; }

    // The platform central's last reported state (KTBluetoothCentralState's raw values: 0 unknown,
    // 1 resetting, 2 unsupported, 3 unauthorised, 4 powered off, 5 powered on). stateChanged is
    // emitted on every report, changed or not.
    qint64 state() const { return state_; }
    // True while state() is 5. At every state report bluetoothPowerOnChanged(false) is emitted,
    // then bluetoothPowerOnChanged(true) when powered on.
    bool bluetoothPowerOn() const { return bluetoothPowerOn_; }
    bool isScanning() const { return isScanning_; }
    // True while any connection's link is up.
    bool isConnected() const;

    // Clears the discovery list and scans for the client's service; only while powered on.
    void scan();
    // Stops the scan (whether or not one runs) and tells the delegate.
    void stopScan();
    // Stops the scan, switches the client's notifications off and cancels every link; each
    // cancelled link is then reported lost, which resets the manager. Called at quit, before a
    // scan the user starts, and when a client's API version is refused.
    void cleanup();

    // The devices of the current scan in the order first found; built afresh at every call.
    QList<KTDiscoveredDeviceInfo> ktDiscoveredDevices() const;
    // Begins a connection to a listed device; an identifier not listed is only logged.
    void ktConnectToDiscoveredDeviceWithIdentifier(const QString& identifier);

    const QString& productToSendOut() const { return productToSendOut_; }
    const QString& versionToSendOut() const { return versionToSendOut_; }
    // The peripheral of the last connection attempt; null after the clean-up.
    const std::shared_ptr<KTBluetoothPeripheral>& currentPeripheral() const { return currentPeripheral_; }
    // The platform central.
    KTBluetoothCentral* manager() const { return manager_.get(); }
    // One connection object per peripheral a connection was begun with, by identifier text.
    const QHash<QString, std::shared_ptr<VXCentralBluetoothConnection>>& bluetoothConnections() const
    {
        return bluetoothConnections_;
    }
    // Connect to the first device a scan finds; true from creation.
    bool ktAutoConnectsWhenSingleDeviceFound() const { return ktAutoConnectsWhenSingleDeviceFound_; }

    // The client's service.
    static QUuid velmoraServiceCBUUID();
    // A peripheral's identifier as upper-case canonical text (the key of the discovery list and of
    // the connection map).
    static QString idFromParipheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    // The two bytes "||" that end every message in both directions.
    static QByteArray endTransmissionDataPacket();
    // This machine's host name, shown to the client.
    static QString localName();

    // Clean-up, then forgets every connection, cancels the timeout and clears the discoveries.
    void reset();

    // --- connecting
    // Makes (or reuses) the peripheral's connection object, starts the timeout and connects. An
    // attempt to another device still going on is left to the platform: its connection object
    // stays, its failure is reported and its link, should it come up, is set up.
    void ktBeginConnectionToPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    // Stops the scan, asks the platform for the link and tells the delegate.
    void connectToPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    // Empties the discovery list and posts KTCentralBluetoothDiscoveryChangedNotification.
    void ktClearDiscoveries();
    void ktStartConnectionTimeoutForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    void ktCancelConnectionTimeout();
    // True while a connection timeout runs.
    bool hasConnectionTimeout() const;
    // The attempt took too long: its link is cancelled and the failure posted.
    void ktConnectionTimeoutFired();
    // Cancels the timeout when it guards this peripheral, marks the attempt failed and posts
    // KTCentralBluetoothConnectionFailedNotification.
    void ktReportConnectionFailureForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                const QString& diagnostic);

    // --- writing to the client (the out characteristic, without response; each message ends with "||")
    // The handshake reply {"v":"<version>"}.
    void sendCentralMinApiVersionString(const QString& version, const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    // This machine's description (VXCentral).
    void sendCentralDataToPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    // Writes every chunk the connection's queue holds, in one pass.
    void sendData(VXCentralBluetoothConnection* connection);
    // One chunk to its characteristic; true when it was handed to the platform.
    bool sendDataChunkWithSBBluetoothDataQueueData(const std::shared_ptr<VXBluetoothDataQueueData>& chunk,
                                                   const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    // Switches the notifications of the characteristic stored under the key on the peripheral's
    // current link, when there is one.
    void setNotifyValue(bool enabled, const QString& characteristicKey, const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    // Connects again to every known peripheral whose link is down. Not used by the window.
    void retrievePeripherals();

    // --- KTBluetoothCentralDelegate
    void centralManagerDidUpdateState(KTBluetoothCentral& central) override;
    void didDiscoverPeripheral(KTBluetoothCentral& central, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                               const KTBluetoothAdvertisement& advertisementData, int rssi) override;
    void didConnectPeripheral(KTBluetoothCentral& central, const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;
    void didFailToConnectPeripheral(KTBluetoothCentral& central, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                    const std::optional<KTBluetoothError>& error) override;
    void didDisconnectPeripheral(KTBluetoothCentral& central, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                 const std::optional<KTBluetoothError>& error) override;

    // --- KTBluetoothPeripheralDelegate
    void didDiscoverServices(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                             const std::optional<KTBluetoothError>& error) override;
    void didDiscoverCharacteristicsForService(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                              const std::shared_ptr<KTBluetoothService>& service,
                                              const std::optional<KTBluetoothError>& error) override;
    void didUpdateNotificationStateForCharacteristic(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                     const std::shared_ptr<KTBluetoothCharacteristic>& characteristic,
                                                     const std::optional<KTBluetoothError>& error) override;
    void didUpdateValueForCharacteristic(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                         const std::shared_ptr<KTBluetoothCharacteristic>& characteristic,
                                         const std::optional<KTBluetoothError>& error) override;

    // --- VXCentralBluetoothConnectionDelegate (the base's handlers of the same names stay callable)
    using KTCentralConnectionTypeManager::didReceiveChangeData;
    using KTCentralConnectionTypeManager::didReceivePureMIDIData;
    using KTCentralConnectionTypeManager::didReceiveRangeData;
    using KTCentralConnectionTypeManager::didReceiveSyncData;
    void didReceiveClient(VXCentralBluetoothConnection* connection, const std::shared_ptr<VXBluetoothClient>& client) override;
    void didReceiveChangeData(VXCentralBluetoothConnection* connection, QByteArrayView data) override;
    void didReceiveSyncData(VXCentralBluetoothConnection* connection, QByteArrayView data) override;
    void didReceivePureMIDIData(VXCentralBluetoothConnection* connection, QByteArrayView data) override;
    void didReceiveRangeData(VXCentralBluetoothConnection* connection, QByteArrayView data) override;
    void VXCentralBluetoothConnectionDidReceiveDisconnectRequest(VXCentralBluetoothConnection* connection) override;

Q_SIGNALS:
    void stateChanged(qint64 state);
    void bluetoothPowerOnChanged(bool bluetoothPowerOn);

private:
    std::shared_ptr<VXCentralBluetoothConnection> connectionForPeripheral(
        const std::shared_ptr<KTBluetoothPeripheral>& peripheral) const;
    // The message bytes followed by "||", to the out characteristic of the peripheral's current link.
    void writeMessage(const QByteArray& message, const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    // The client of a routed message: the one the delegate lists for the connection's link, once
    // the link's handshake was accepted; null otherwise (the base then drops the message).
    std::shared_ptr<VXBluetoothClient> clientForRouting(VXCentralBluetoothConnection* connection) const;
    // Whether the end of this peripheral's link, cancelled by a reset, is still to be reported.
    bool takeLinkEndingAfterReset(const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    void setNotifyLater(double seconds, const std::shared_ptr<VXCentralBluetoothConnection>& connection,
                        const QString& characteristicKey, const char* logLine);

    VXCentralBluetoothManagerDelegate* delegate_ = nullptr;
    Intervals intervals_;
    std::unique_ptr<KTBluetoothCentral> manager_;
    QString productToSendOut_;
    QString versionToSendOut_;
    qint64 state_ = 0;
    bool bluetoothPowerOn_ = false;
    bool isScanning_ = false;
    bool ktAutoConnectsWhenSingleDeviceFound_ = true;
    std::shared_ptr<KTBluetoothPeripheral> currentPeripheral_;
    QHash<QString, std::shared_ptr<VXCentralBluetoothConnection>> bluetoothConnections_;
    QHash<QString, std::shared_ptr<KTBluetoothPeripheral>> ktDiscoveredPeripherals_;
    QStringList ktDiscoveryOrder_;
    // Single shot; runs while an attempt waits for its link or its handshake.
    QTimer ktConnectionTimeoutTimer_;
    std::shared_ptr<KTBluetoothPeripheral> timeoutPeripheral_;
    // Links that were being made or up when a reset cancelled them: their end is still told to
    // the delegate when the platform reports it. Weak: the platform holds a peripheral it reports on.
    QList<std::weak_ptr<KTBluetoothPeripheral>> linksEndingAfterReset_;
};
