#pragma once
// One Bluetooth LE link to a client, as the manager keeps it per peripheral: the reassembly of the
// client's messages on the in and realtime characteristics, the handshake, the client it yields,
// the characteristics found on the current link, and the outgoing chunk queue.
//
// Messages end with "||" and may be split over any number of notifications (KTBluetoothMessageAssembler,
// one per characteristic). A message longer than KTInputLimits::kMaxBluetoothMessage is dropped
// whole (its remaining chunks too, up to its marker) and the link goes on.
//
// Everything set up for a link (characteristics, partial messages, client) is begun afresh by
// beginLink() each time a link comes up, so a device that connects again is set up again.
//
// Main thread only. The delegate (the manager) may drop this object from inside a delegate call;
// the manager holds a reference across every call into it.

#include "KTBluetoothMessageAssembler.h"
#include "VXBluetoothDataQueue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class KTBluetoothCharacteristic;
class KTBluetoothPeripheral;
class VXBluetoothClient;
class VXCentralBluetoothConnectionDelegate;
class VXCentralBluetoothManager;

class VXCentralBluetoothConnection : public QObject {
    Q_OBJECT

public:
    // Where the link stands, for deciding what its end means to the window.
    enum class LinkState {
        // No attempt made yet.
        Idle,
        // An attempt was begun; the link is not up yet.
        Connecting,
        // The link is up (with or without an accepted handshake).
        Connected,
        // The attempt failed or timed out; the end of its link is not news.
        Failed,
    };

    // Message types on the in characteristic (the first byte of a message).
    enum MessageType : quint8 {
        kHandshake = 0,
        kSync = 1,
        kChange = 2,
        kPureMIDI = 3,
        kDisconnectRequest = 4,
    };

    static std::shared_ptr<VXCentralBluetoothConnection> bluetoothConnection();
    VXCentralBluetoothConnection();
    ~VXCentralBluetoothConnection() override;

    VXCentralBluetoothConnectionDelegate* delegate() const { return delegate_; }
    void setDelegate(VXCentralBluetoothConnectionDelegate* delegate) { delegate_ = delegate; }
    VXCentralBluetoothManager* bluetoothManager() const { return bluetoothManager_; }
    void setBluetoothManager(VXCentralBluetoothManager* manager);

    const std::shared_ptr<KTBluetoothPeripheral>& peripheral() const { return peripheral_; }
    // Also sizes the chunk queue to the peripheral's longest write without response (20 when the
    // peripheral cannot tell).
    void setPeripheral(std::shared_ptr<KTBluetoothPeripheral> peripheral);

    // The client of the accepted handshake on the current link; null before.
    const std::shared_ptr<VXBluetoothClient>& client() const { return client_; }
    void setClient(std::shared_ptr<VXBluetoothClient> client) { client_ = std::move(client); }

    const QByteArray& inData() const { return inMessages_.buffer(); }
    bool isReceivingInData() const { return inMessages_.isReceiving(); }
    const QByteArray& realtimeData() const { return realtimeMessages_.buffer(); }
    bool isReceivingRealtimeData() const { return realtimeMessages_.isReceiving(); }

    VXBluetoothDataQueue* dataQueue() { return &dataQueue_; }

    // Never set on the live road; kept for callers.
    const QString& connectionName() const { return connectionName_; }
    void setConnectionName(const QString& name) { connectionName_ = name; }
    const QString& productTypeName() const { return productTypeName_; }
    void setProductTypeName(const QString& name) { productTypeName_ = name; }

    LinkState linkState() const { return linkState_; }
    void setLinkState(LinkState state) { linkState_ = state; }
    // True when the end of this link is news for the window: it was being made or was up.
    bool reportsLinkEnd() const { return linkState_ == LinkState::Connecting || linkState_ == LinkState::Connected; }

    // A link came up: forgets the previous link's characteristics, partial messages and client.
    void beginLink();
    // Bumped by beginLink(); delayed steps of a link check it so that they never act on a later one.
    quint64 linkGeneration() const { return linkGeneration_; }

    // The current link's characteristics by UUID text, filled when they are discovered.
    const QHash<QString, std::shared_ptr<KTBluetoothCharacteristic>>& ktCharicateristics() const
    {
        return ktCharicateristics_;
    }
    void setKtCharicateristics(const QHash<QString, std::shared_ptr<KTBluetoothCharacteristic>>& characteristics)
    {
        ktCharicateristics_ = characteristics;
    }

    // --- received chunks and messages
    void isReceivingInData(QByteArrayView chunk);
    void isReceivingRealtimeData(QByteArrayView chunk);
    // A whole typed message (type byte first).
    void didFinishReceivingInData(QByteArrayView message);
    // A whole range packet.
    void didFinishReceivingRealtimeData(QByteArrayView message);
    // The handshake payload: the client's description as JSON.
    void handleClientData(QByteArrayView payload);

    // True while the peripheral's link is up.
    bool isConnected() const;

    // Not reached by any message type; kept for callers.
    void didReceiveProductTypeData(QByteArrayView data);
    void didReceiveSceneSyncData(QByteArrayView data);

    // Hands the queued chunks to the manager (the queue's hasData went from false to true).
    void startSendingData();

private:
    // Logs a message dropped for its length (rate-limited: a client can repeat it).
    static void logTooLong(const char* characteristicName);

    VXCentralBluetoothConnectionDelegate* delegate_ = nullptr;
    QPointer<VXCentralBluetoothManager> bluetoothManager_;
    std::shared_ptr<KTBluetoothPeripheral> peripheral_;
    std::shared_ptr<VXBluetoothClient> client_;
    KTBluetoothMessageAssembler inMessages_;
    KTBluetoothMessageAssembler realtimeMessages_;
    VXBluetoothDataQueue dataQueue_;
    QString connectionName_;
    QString productTypeName_;
    LinkState linkState_ = LinkState::Idle;
    quint64 linkGeneration_ = 0;
    QHash<QString, std::shared_ptr<KTBluetoothCharacteristic>> ktCharicateristics_;
};
