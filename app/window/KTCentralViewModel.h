#pragma once
// The one owner of what the main window shows about the two links: the Bluetooth LE phase, the
// devices of the current scan, the accepted USB clients, the clients transmitting right now and the
// framework's throughput meter. It learns of changes from the framework's notifications (and the
// Handoff coordinator's), from the Bluetooth LE manager's state signal, from the window controller,
// which applies the user's actions and the hub's callbacks as the transitions below, and from a
// 0.25 s refresh that keeps the message rate current. After every change it derives one
// KTCentralUIState and hands it to onChange, always on the main thread.
//
// The refresh runs between start() and stop() and pauses while the window is hidden or minimised
// (setRefreshSuspended): the rate is read on the refresh, never pushed per message.
//
// Main thread only, except publish(), which may be called from any thread and delivers on the main
// thread (not at all once the view model is gone).

#include "BluetoothPhase.h"
#include "KTCentralText.h"
#include "KTCentralUIState.h"
#include "KTDiscoveredDevice.h"

#include "VelmoraCoreMac/KTNotificationCenter.h"
#include "VelmoraCoreMac/VXUSBClient.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KTCentralThroughputMeter;
class QTimer;
class VXCentralBluetoothManager;

class KTCentralViewModel : public QObject {
    Q_OBJECT

public:
    // What the view model reads and calls of the rest of the program; the program passes the
    // framework's shared objects, tests their own.
    struct Services {
        // The Bluetooth LE manager as it is now (absent before the framework entry ran).
        std::function<VXCentralBluetoothManager*()> bluetoothManager;
        // Read for messages per second; reset when the Bluetooth link ends or the user disconnects.
        KTCentralThroughputMeter* throughput = nullptr;
        // The Handoff coordinator's userDidDisconnect: forgets the known peer.
        std::function<void()> handoffUserDidDisconnect;
    };
    using OnChange = std::function<void(const KTCentralUIState& state)>;

    static constexpr int kRefreshIntervalMs = 250;

    explicit KTCentralViewModel(Services services, QObject* parent = nullptr);
    ~KTCentralViewModel() override;

    const OnChange& onChange() const { return onChange_; }
    void setOnChange(OnChange onChange) { onChange_ = std::move(onChange); }

    // --- the fields; the window controller reads and writes the first three directly
    const BluetoothPhase& bluetoothPhase() const { return bluetoothPhase_; }
    void setBluetoothPhase(BluetoothPhase phase) { bluetoothPhase_ = std::move(phase); }
    const QList<KTDiscoveredDevice>& discoveredDevices() const { return discoveredDevices_; }
    void setDiscoveredDevices(QList<KTDiscoveredDevice> devices) { discoveredDevices_ = std::move(devices); }
    bool isHandoffScan() const { return isHandoffScan_; }
    void setIsHandoffScan(bool isHandoffScan) { isHandoffScan_ = isHandoffScan; }
    const QList<std::shared_ptr<VXUSBClient>>& usbClients() const { return usbClients_; }
    // When each listed USB device (by its device number) was first seen.
    const QMap<std::uint32_t, QDateTime>& usbConnectedSince() const { return usbConnectedSince_; }
    const QSet<QString>& transmittingClients() const { return transmittingClients_; }
    KTCentralThroughputMeter* throughput() const { return services_.throughput; }
    // True between start() and stop() while the refresh is not suspended.
    bool isRefreshing() const;
    bool isStarted() const { return started_; }

    // Subscribes, observes the manager's state, starts the refresh, reads the state and publishes.
    void start();
    // Undoes start(). Transitions the window applies are still taken afterwards.
    void stop();
    // The window was hidden or minimised (true) or shown again (false): the refresh stops, and
    // comes back with a publish at once.
    void setRefreshSuspended(bool suspended);

    // --- notification handlers
    void handleTransmitting(const KTNotification& notification);
    void handleStoppedTransmitting(const KTNotification& notification);
    void handleDiscoveryChanged();
    void handleConnectionFailed(const KTNotification& notification);
    void handleHandoffDidBegin();
    // The manager's observed property changed: "state" refreshes on a later turn of the main loop.
    void observeValueForKeyPath(const QString& keyPath);

    // Maps the manager's state onto the phase.
    void refreshBluetoothState();
    // The hub's USB list: keeps the accepted clients (state 1) and their first-seen dates.
    void updateUSBClients(const QList<std::shared_ptr<VXUSBClient>>& clients);
    // Derives the UI state and delivers it to onChange on the main thread.
    void publish();

    // --- transitions the window controller applies (each in its documented order of effects)
    void userScan();
    void cancelScan();
    void userDisconnect();
    void useUSB();
    // Reads the Bluetooth state again, and scans only when that leaves the warning behind.
    void retry();
    void connectToDevice(const KTDiscoveredDevice& device);
    // From the hub's callbacks.
    void scanStarted();
    void connectingToDevice(const std::optional<QString>& name);
    void receivedDeviceName(const QString& name);
    void connectedBluetoothClient(const std::shared_ptr<VXClient>& client);
    void disconnectedBluetooth();

    // --- the derivation
    KTCentralUIState makeUIState() const;
    KTTransportPanelState bluetoothPanelState() const;
    KTTransportPanelState usbPanelState() const;
    // "Product version · iOS x", parts left out where unknown; empty with none.
    static QString clientMeta(const VXClient& client);
    // uniqueIdentifier, else connectionName; nothing when the client has neither.
    static std::optional<QString> clientKey(const VXClient& client);

    // The messages of refreshBluetoothState, by the manager's state number.
    static QString bluetoothStateMessage(qint64 state);

private:
    VXCentralBluetoothManager* manager() const;
    // Phase idle, publish, Handoff scan over, list emptied, refresh: the tail of several transitions.
    void returnToIdle();
    // Drops transmitting keys of clients that are no longer listed, so a lost "stopped" post
    // cannot leave a client lit for ever.
    void pruneTransmittingClients();
    void setTransmitting(const KTNotification& notification, bool transmitting);
    void startRefreshTimer();

    Services services_;
    OnChange onChange_;
    BluetoothPhase bluetoothPhase_;
    QList<KTDiscoveredDevice> discoveredDevices_;
    bool isHandoffScan_ = false;
    QList<std::shared_ptr<VXUSBClient>> usbClients_;
    QMap<std::uint32_t, QDateTime> usbConnectedSince_;
    QSet<QString> transmittingClients_;
    QTimer* refreshTimer_ = nullptr;
    bool started_ = false;
    bool refreshSuspended_ = false;
    std::vector<KTObserverToken> observers_;
    QMetaObject::Connection stateObservation_;
};
