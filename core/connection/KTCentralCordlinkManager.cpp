/*
 * Bridges a Cordlink server connection manager to the rest of the app. One process-wide instance
 * lives in a shared slot, owns a VXCordlinkServerConnectionManager and registers itself as that
 * manager's delegate, so connection events and incoming frames arrive through the did… callbacks.
 * On connect it sends the client a CentralInfo frame describing this host, then tells its own
 * delegate. Incoming sync, MIDI, change, range and file-record frames go to overloads that take
 * the client accepted on the frame's channel. Outgoing file records, tempo and position use the
 * channel the connection manager finds for a device ID, and a failed send is only logged.
 */
#include "KTCentralCordlinkManager.h"

#include "KTCentralCordlinkManagerDelegate.h"
#include "KTDeviceChannel.h"
#include "KTDeviceFrameHeader.h"
#include "KTFileRepresentation.h"
#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTSharedSlot.h"
#include "VXCentral.h"
#include "VXUSBClient.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <bit>
#include <cstring>

namespace {

// Holds the instance that shared() returns; setShared() replaces it and
// instantiateWithProductToSendOut() fills it only while it is empty.
KTSharedSlot<KTCentralCordlinkManager> gSharedCordlinkManager;

// Builds the completion handler for an outgoing frame: success is silent and an error is logged
// after the given prefix. The lambda keeps only the pointer, so callers pass string literals,
// which outlive any pending send.
KTDeviceChannel::SendCompletion logFailure(const char* what)
{
    return [what](const std::optional<KTDeviceChannelError>& error) {
        if (error)
            qCWarning(lcUsb).noquote() << what << error->description();
    };
}

}  // namespace

void KTCentralCordlinkManager::instantiateWithProductToSendOut(const QString& product, const QString& version)
{
    // A second call keeps the first manager: a different product or version passed later is
    // ignored, and setShared() is the only way to replace it.
    if (!gSharedCordlinkManager.get())
        setShared(std::make_unique<KTCentralCordlinkManager>(product, version));
}

KTCentralCordlinkManager* KTCentralCordlinkManager::shared()
{
    return gSharedCordlinkManager.get();
}

// Resetting the slot destroys any previous manager, which first clears itself as its connection
// manager's delegate.
void KTCentralCordlinkManager::setShared(std::unique_ptr<KTCentralCordlinkManager> manager)
{
    gSharedCordlinkManager.reset(std::move(manager));
}

// No hub and default intervals; the four-argument constructor lets a caller inject both.
KTCentralCordlinkManager::KTCentralCordlinkManager(const QString& product, const QString& version)
    : KTCentralCordlinkManager(product, version, nullptr, VXCordlinkServerConnectionManager::Intervals())
{
}

KTCentralCordlinkManager::KTCentralCordlinkManager(const QString& product, const QString& version,
                                                   std::shared_ptr<KTUsbMuxHub> hub,
                                                   VXCordlinkServerConnectionManager::Intervals intervals)
    : connectionManager_(std::make_unique<VXCordlinkServerConnectionManager>(product, version, std::move(hub), intervals)),
      versionToSendOut_(version),
      productToSendOut_(product)
{
    // From here on the connection manager reports connections and frames to this object, so
    // construction must finish before it can deliver anything.
    connectionManager_->setDelegate(this);
}

KTCentralCordlinkManager::~KTCentralCordlinkManager()
{
    // Clearing the delegate before connectionManager_ is destroyed keeps any callback made during
    // its teardown from reaching this half-destroyed object.
    connectionManager_->setDelegate(nullptr);
}

QString KTCentralCordlinkManager::localName()
{
    return QHostInfo::localHostName();
}

void KTCentralCordlinkManager::sendFile(const KTFileRepresentation& file, std::optional<std::uint32_t> deviceID)
{
    // The record travels as compact JSON of the file's dictionary, and that byte count is what the
    // frame limit is checked against.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(file.dictionary())).toJson(QJsonDocument::Compact);
    // The receiving side refuses a larger frame before reading it.
    if (json.size() > static_cast<qsizetype>(KTInputLimits::kMaxFileFramePayload)) {
        qCWarning(lcUsb).noquote() << QStringLiteral("file record of %1 bytes is over the frame limit of %2; not sent")
                                          .arg(json.size())
                                          .arg(KTInputLimits::kMaxFileFramePayload);
        return;
    }
    // With no channel for this device ID the record is dropped silently; only an oversized record
    // or a failed send is logged.
    if (const auto channel = connectionManager_->channelWithDeviceID(deviceID))
        channel->sendFrame(KTDeviceFrameType::kFileRep, 0, json, logFailure("Failed to send file:"));
}

void KTCentralCordlinkManager::sendTempo(double tempo, std::optional<std::uint32_t> deviceID)
{
    sendDouble(KTDeviceFrameType::kTempo, tempo, deviceID);
}

void KTCentralCordlinkManager::sendPosition(double position, std::optional<std::uint32_t> deviceID)
{
    sendDouble(KTDeviceFrameType::kPosition, position, deviceID);
}

// Tempo and position share one wire form: eight bytes holding the IEEE-754 bits of the double,
// least significant byte first.
void KTCentralCordlinkManager::sendDouble(std::uint32_t frameType, double value, std::optional<std::uint32_t> deviceID)
{
    // With no channel nothing is encoded and nothing is logged.
    const auto channel = connectionManager_->channelWithDeviceID(deviceID);
    if (!channel)
        return;
    // Copying the bits rather than converting keeps the exact value; for example 1.0 has the bits
    // 0x3FF0000000000000 and goes out as 00 00 00 00 00 00 F0 3F on any host.
    const quint64 bits = qToLittleEndian(std::bit_cast<quint64>(value));
    // Uninitialized is enough because the memcpy below fills all eight bytes.
    QByteArray payload(sizeof bits, Qt::Uninitialized);
    std::memcpy(payload.data(), &bits, sizeof bits);
    // Any frame type other than tempo is logged as a position failure, which matches the only two
    // callers.
    channel->sendFrame(frameType, 0, payload,
                       logFailure(frameType == KTDeviceFrameType::kTempo ? "Failed to send tempo:" : "Failed to send position:"));
}

// The CentralInfo record carries this host's name, the version given at construction and the API
// version range this side speaks, as compact JSON.
void KTCentralCordlinkManager::didConnectToDeviceID(VXCordlinkConnectionManager*, std::optional<std::uint32_t> deviceID,
                                                    const QVariantMap& info, const std::shared_ptr<KTDeviceChannel>& channel)
{
    // The client hears from us first, whatever the hub then makes of it.
    VXCentral central;
    central.setName(localName());
    central.setVersion(versionToSendOut_);
    central.setApiVersion(QString::fromLatin1(kAPIVersion));
    central.setMinApiVersionRequired(QString::fromLatin1(kMinAPIVersion));
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(central.dictionary())).toJson(QJsonDocument::Compact);
    channel->sendFrame(KTDeviceFrameType::kCentralInfo, 0, json, [](const std::optional<KTDeviceChannelError>& error) {
        if (error)
            qCWarning(lcUsb).noquote() << QStringLiteral("Failed to send CentralInfo: %1").arg(error->description());
    });
    // The delegate hears of the connection only after the CentralInfo frame has been queued, and
    // the same channel is passed on so it can send on it.
    if (delegate_)
        delegate_->didConnectToDeviceID(this, deviceID, info, channel);
    // Set to 1 here and back to 0 on disconnect.
    state_ = 1;
}

void KTCentralCordlinkManager::didDisconnectFromDeviceID(VXCordlinkConnectionManager*, std::optional<std::uint32_t> deviceID,
                                                         const std::optional<QVariantMap>&,
                                                         const std::shared_ptr<KTDeviceChannel>& channel)
{
    // Cleared before the delegate is told, so the delegate already sees the disconnected state;
    // the connection info is not passed on.
    state_ = 0;
    if (delegate_)
        delegate_->didDisconnectFromDeviceID(this, deviceID, std::nullopt, channel);
}

void KTCentralCordlinkManager::didReceiveVXCentral(VXCordlinkConnectionManager*, const std::shared_ptr<VXCentral>&,
                                                   std::optional<std::uint32_t>, const std::shared_ptr<KTDeviceChannel>&)
{
    qCWarning(lcUsb) << "ERROR - didn't implement this didReceiveVXCentral, was this called?";
}

void KTCentralCordlinkManager::didSendClientDataWithDeviceID(VXCordlinkConnectionManager*, std::optional<std::uint32_t>,
                                                             const std::shared_ptr<KTDeviceChannel>&)
{
    qCWarning(lcUsb) << "ERROR - didn't implement this didSendClientDataWithDeviceID, was this called?";
}

void KTCentralCordlinkManager::didReceiveZippedFile(VXCordlinkConnectionManager*, const QByteArray&, const QString&,
                                                    std::optional<std::uint32_t>, const std::shared_ptr<KTDeviceChannel>&)
{
    qCWarning(lcUsb) << "ERROR - didn't implement this didReceiveZippedFile, was this called?";
}

std::shared_ptr<VXClient> KTCentralCordlinkManager::clientOfChannel(const std::shared_ptr<KTDeviceChannel>& channel) const
{
    // The hub keeps the client it accepted on the channel itself: no search per frame. A channel
    // without one (no description yet, a refused client) yields null and its frames are dropped.
    return channel ? channel->acceptedClient() : nullptr;
}

// Each incoming-data callback below has this shape: the device ID is dropped and the payload goes
// to the overload taking the channel's accepted client, which may be null.
void KTCentralCordlinkManager::didReceiveSyncData(VXCordlinkConnectionManager*, QByteArrayView data,
                                                  std::optional<std::uint32_t>, const std::shared_ptr<KTDeviceChannel>& channel)
{
    didReceiveSyncData(data, clientOfChannel(channel));
}

void KTCentralCordlinkManager::didReceiveClientData(VXCordlinkConnectionManager*, QByteArrayView,
                                                    std::optional<std::uint32_t>, const std::shared_ptr<KTDeviceChannel>&)
{
}

void KTCentralCordlinkManager::didReceivePureMIDIData(VXCordlinkConnectionManager*, QByteArrayView data,
                                                      std::optional<std::uint32_t>, const std::shared_ptr<KTDeviceChannel>& channel)
{
    didReceivePureMIDIData(data, clientOfChannel(channel));
}

void KTCentralCordlinkManager::didReceiveChangeData(VXCordlinkConnectionManager*, QByteArrayView data,
                                                    std::optional<std::uint32_t>, const std::shared_ptr<KTDeviceChannel>& channel)
{
    didReceiveChangeData(data, clientOfChannel(channel));
}

void KTCentralCordlinkManager::didReceiveRangeData(VXCordlinkConnectionManager*, QByteArrayView data,
                                                   std::optional<std::uint32_t>, const std::shared_ptr<KTDeviceChannel>& channel)
{
    didReceiveRangeData(data, clientOfChannel(channel));
}

void KTCentralCordlinkManager::didReceiveFileRepData(VXCordlinkConnectionManager*, QByteArrayView data,
                                                     std::optional<std::uint32_t>, const std::shared_ptr<KTDeviceChannel>& channel)
{
    didReceiveFileRepData(data, clientOfChannel(channel));
}

// Gives the same answer as isAcceptedClient() for the channel's accepted client, null included, so
// a channel without an accepted client is judged on null.
bool KTCentralCordlinkManager::shouldReceiveFileOnChannel(const std::shared_ptr<KTDeviceChannel>& channel) const
{
    return isAcceptedClient(clientOfChannel(channel));
}
