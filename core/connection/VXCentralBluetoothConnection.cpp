/*
 * Handles one client link: it reassembles the client's Bluetooth LE messages and hands outgoing
 * data to the manager. Notification chunks go into one assembler per characteristic, and each
 * whole message comes back through a callback. Messages from the in characteristic are sent on by
 * their type byte. The handshake is checked as JSON, compared with the manager's API version and
 * turned into the link's client. beginLink resets the per-link state and resizes the chunk queue,
 * and the queue's hasData signal starts a send pass through the manager. All connections share one
 * rate limiter for warnings a client can cause.
 */
#include "VXCentralBluetoothConnection.h"

#include "KTBluetoothExtensions.h"
#include "KTBluetoothPeripheral.h"
#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTUpdateRequiredAlert.h"
#include "StringUtilities.h"
#include "VXBluetoothClient.h"
#include "VXCentralBluetoothConnectionDelegate.h"
#include "VXCentralBluetoothManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// The payload of one write without response on a link with the smallest ATT MTU (23 - 3).
constexpr std::size_t kFallbackChunkSize = 20;

// A client can repeat a bad message as often as it likes: the log takes one line a second.
KTLogRateLimiter& peerWarnings()
{
    // This function-local static is one limiter shared by every connection, created on first use.
    static KTLogRateLimiter limiter;
    return limiter;
}

QString heldBack(quint64 suppressed)
{
    // Empty when nothing was held back; 5 gives " (5 more since the last warning)".
    return suppressed ? QStringLiteral(" (%1 more since the last warning)").arg(suppressed) : QString();
}

}  // namespace

std::shared_ptr<VXCentralBluetoothConnection> VXCentralBluetoothConnection::bluetoothConnection()
{
    return std::make_shared<VXCentralBluetoothConnection>();
}

VXCentralBluetoothConnection::VXCentralBluetoothConnection()
    : inMessages_(KTInputLimits::kMaxBluetoothMessage), realtimeMessages_(KTInputLimits::kMaxBluetoothMessage)
{
    // Only a change from empty to filled starts a pass: the pass itself empties the queue.
    connect(&dataQueue_, &VXBluetoothDataQueue::hasDataChanged, this, [this](bool hasData, bool oldHasData) {
        if (hasData && !oldHasData)
            startSendingData();
    });
}

VXCentralBluetoothConnection::~VXCentralBluetoothConnection() = default;

void VXCentralBluetoothConnection::setBluetoothManager(VXCentralBluetoothManager* manager)
{
    bluetoothManager_ = manager;
}

void VXCentralBluetoothConnection::setPeripheral(std::shared_ptr<KTBluetoothPeripheral> peripheral)
{
    peripheral_ = std::move(peripheral);
    // No peripheral, or a missing or non-positive length from it, leaves the 20-byte fallback in
    // place.
    std::size_t chunkSize = kFallbackChunkSize;
    if (peripheral_) {
        if (const std::optional<int> longest = peripheral_->maximumWriteValueLengthWithoutResponse(); longest && *longest > 0)
            chunkSize = static_cast<std::size_t>(*longest);
    }
    dataQueue_.setMaxDataChunkSize(chunkSize);
}

void VXCentralBluetoothConnection::beginLink()
{
    // The generation is bumped first, so delayed steps started under the previous link see a
    // mismatch.
    ++linkGeneration_;
    ktCharicateristics_.clear();
    client_.reset();
    inMessages_.reset();
    realtimeMessages_.reset();
    // The link's write length is known only once it is up.
    setPeripheral(peripheral_);
}

bool VXCentralBluetoothConnection::isConnected() const
{
    return peripheral_ && peripheral_->state() == KTBluetoothPeripheralState::Connected;
}

void VXCentralBluetoothConnection::isReceivingInData(QByteArrayView chunk)
{
    // Whole messages reach didFinishReceivingInData through the callback. A TooLong status is only
    // logged here and nothing else about the link changes.
    const auto status = inMessages_.feed(chunk, [this](QByteArrayView message) { didFinishReceivingInData(message); });
    if (status == KTBluetoothMessageAssembler::Status::TooLong)
        logTooLong("in");
}

void VXCentralBluetoothConnection::isReceivingRealtimeData(QByteArrayView chunk)
{
    qCDebug(lcBle) << "Receiving realtime characteristics";
    const auto status = realtimeMessages_.feed(chunk, [this](QByteArrayView message) { didFinishReceivingRealtimeData(message); });
    if (status == KTBluetoothMessageAssembler::Status::TooLong)
        logTooLong("realtime");
}

void VXCentralBluetoothConnection::logTooLong(const char* characteristicName)
{
    quint64 suppressed = 0;
    // allow() fills suppressed, and that count is printed through heldBack.
    if (peerWarnings().allow(&suppressed)) {
        qCWarning(lcBle).noquote() << QStringLiteral("message on the %1 characteristic is longer than %2 bytes; dropped%3")
                                          .arg(QLatin1String(characteristicName))
                                          .arg(KTInputLimits::kMaxBluetoothMessage)
                                          .arg(heldBack(suppressed));
    }
}

void VXCentralBluetoothConnection::didFinishReceivingInData(QByteArrayView message)
{
    // An empty message has no type byte, and without a delegate nothing could take the message.
    if (message.isEmpty() || !delegate_)
        return;
    const auto type = static_cast<quint8>(message.front());
    // The disconnect request is tested before the payload check, so a message of that single byte
    // is enough.
    if (type == kDisconnectRequest) {
        delegate_->VXCentralBluetoothConnectionDidReceiveDisconnectRequest(this);
        return;
    }
    const QByteArrayView payload = KTBluetoothExtensions::everythingButFirstByte(message);
    // Every other type needs at least one payload byte, so a lone 0x01 is dropped.
    if (payload.isEmpty())
        return;
    switch (type) {
    case kHandshake:
        handleClientData(payload);
        break;
    case kSync:
        delegate_->didReceiveSyncData(this, payload);
        break;
    case kChange:
        delegate_->didReceiveChangeData(this, payload);
        break;
    case kPureMIDI:
        delegate_->didReceivePureMIDIData(this, payload);
        break;
    // Unknown type bytes are ignored and not logged.
    default:
        break;
    }
}

void VXCentralBluetoothConnection::didFinishReceivingRealtimeData(QByteArrayView message)
{
    if (delegate_)
        delegate_->didReceiveRangeData(this, message);
}

void VXCentralBluetoothConnection::handleClientData(QByteArrayView payload)
{
    QJsonParseError error;
    // Only the bytes after the type byte reach the parser.
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    quint64 suppressed = 0;
    // Each refusal below returns before client_ is set or any reply is sent.
    if (error.error != QJsonParseError::NoError) {
        if (peerWarnings().allow(&suppressed)) {
            qCWarning(lcBle).noquote() << QStringLiteral("client handshake JSON was malformed (%1) — connection cannot complete%2")
                                              .arg(error.errorString(), heldBack(suppressed));
        }
        return;
    }
    if (!document.isObject()) {
        if (peerWarnings().allow(&suppressed)) {
            qCWarning(lcBle).noquote() << QStringLiteral("client handshake is not a JSON object — connection cannot complete%1")
                                              .arg(heldBack(suppressed));
        }
        return;
    }
    const QJsonObject description = document.object();
    const QJsonValue apiVersion = description.value(QStringLiteral("apiVersion"));
    // A missing or null apiVersion is accepted; any other type that is not a string is refused.
    if (!apiVersion.isUndefined() && !apiVersion.isNull() && !apiVersion.isString()) {
        if (peerWarnings().allow(&suppressed)) {
            qCWarning(lcBle).noquote() << QStringLiteral("client handshake carries an apiVersion that is not text — connection cannot complete%1")
                                              .arg(heldBack(suppressed));
        }
        return;
    }
    // When isNewerThanVersion holds against the manager's kApiVersion, no reply is sent: the
    // connection timeout is cancelled, the manager cleans up and the update alert is shown.
    if (apiVersion.isString() && Utilities::isNewerThanVersion(apiVersion.toString(), VXCentralBluetoothManager::kApiVersion)) {
        qCInfo(lcBle) << "update needed!";
        if (bluetoothManager_) {
            // Refused, not failed: the window learns of it from the alert and the link's end.
            bluetoothManager_->ktCancelConnectionTimeout();
            bluetoothManager_->cleanup();
            KTUpdateRequiredAlert::present();
        }
        return;
    }
    // Without a manager no reply can be sent, so no client is kept either.
    if (!bluetoothManager_)
        return;

    if (client_) {
        // The client asked again on a link that already has its client (it may have missed the
        // reply): it is answered again, and the hub keeps the one record it lists.
        qCInfo(lcBle) << "second handshake on one link; answered again, client kept";
        // Unlike the first handshake below, this path also resends the central description.
        bluetoothManager_->sendCentralMinApiVersionString(VXCentralBluetoothManager::kApiVersion, peripheral_);
        bluetoothManager_->sendCentralDataToPeripheral(peripheral_);
        return;
    }
    // Whatever kind the description names, a client that came over this link is a Bluetooth LE client.
    auto client = std::make_shared<VXBluetoothClient>();
    // The link's peripheral is attached to the client after the description has been read.
    client->initFromDictionary(description.toVariantMap());
    client->setPeripheral(peripheral_);
    // client_ is set before the reply and the delegate call, so any later handshake on this link
    // takes the repeat path above.
    client_ = client;
    bluetoothManager_->sendCentralMinApiVersionString(VXCentralBluetoothManager::kApiVersion, peripheral_);
    if (delegate_)
        delegate_->didReceiveClient(this, client);
}

void VXCentralBluetoothConnection::didReceiveProductTypeData(QByteArrayView data)
{
    // The bytes are taken as UTF-8 as they are, with no length or empty check.
    productTypeName_ = QString::fromUtf8(data);
}

void VXCentralBluetoothConnection::didReceiveSceneSyncData(QByteArrayView data)
{
    if (delegate_)
        delegate_->didReceiveSyncData(this, data);
}

void VXCentralBluetoothConnection::startSendingData()
{
    // The manager does the actual writes; it is handed the whole connection, not single chunks.
    if (bluetoothManager_)
        bluetoothManager_->sendData(this);
}
