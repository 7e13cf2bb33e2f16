/*
 * Runs the server side of the cord link. It watches a USB mux hub for attached devices, opens one
 * channel per USB device on kDevicePort, and keeps polling a loop-back IPv4 port for a local
 * client. Connect attempts go through the not-connected serial queue, and guarded callbacks move
 * finished channels from the connecting state into connectedChannels_. A rescan timer runs only
 * while some attached device has no channel, and a single-shot ping timer pings every connected
 * channel. Frames are filtered and dispatched to a server delegate by type, and channels that end
 * or whose device is detached are removed and reported as disconnects.
 */
#include "VXCordlinkServerConnectionManager.h"

#include "KTDeviceChannel.h"
#include "KTDeviceFrameHeader.h"
#include "KTDispatch.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTSerialQueue.h"
#include "KTUsbMuxHub.h"
#include "VXCordlinkServerConnectionManagerDelegate.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace {

const char kLoopbackPortVariable[] = "KTCENTRAL_USB_LOOPBACK_PORT";
const char kNotConnectedQueueLabel[] = "com.velmoraapps.velmora.notConnectedQueue";

// -1 until read from the environment or set.
std::atomic<int> configuredLocalIPv4Port{-1};

// Log text for a device event: the map as compact JSON on one line.
QString userInfoText(const QVariantMap& userInfo)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(userInfo)).toJson(QJsonDocument::Compact));
}

// Formats IDs as a parenthesised, comma-separated list; for example {3, 7} gives "(3, 7)" and an
// empty list gives "()".
QString idListText(const QList<std::uint32_t>& ids)
{
    QStringList parts;
    for (std::uint32_t id : ids)
        parts << QString::number(id);
    return QStringLiteral("(%1)").arg(parts.join(QStringLiteral(", ")));
}

void setInterval(QTimer* timer, double seconds)
{
    // Seconds are rounded to whole milliseconds. 0.25 gives 250 ms with a precise timer, 5.0 gives
    // 5000 ms with a coarse one, and anything under half a millisecond rounds to 0.
    timer->setInterval(static_cast<int>(std::lround(seconds * 1000.0)));
    timer->setTimerType(seconds < 1.0 ? Qt::PreciseTimer : Qt::CoarseTimer);
}

}  // namespace

std::uint16_t VXCordlinkServerConnectionManager::localIPv4Port()
{
    // The environment is read lazily on the first call. compare_exchange only replaces -1, so a
    // port set through setLocalIPv4Port before that call, or by another thread in the meantime,
    // wins over the environment value.
    int port = configuredLocalIPv4Port.load();
    if (port < 0) {
        int expected = -1;
        configuredLocalIPv4Port.compare_exchange_strong(expected, localIPv4PortFromEnvironment());
        port = configuredLocalIPv4Port.load();
    }
    return static_cast<std::uint16_t>(port);
}

std::uint16_t VXCordlinkServerConnectionManager::localIPv4PortFromEnvironment()
{
    // An unset or empty variable means the default device port, with no warning.
    if (qEnvironmentVariableIsEmpty(kLoopbackPortVariable))
        return kDevicePort;
    const QString value = qEnvironmentVariable(kLoopbackPortVariable);
    bool ok = false;
    const uint fromEnvironment = value.toUInt(&ok);
    // toUInt fails on text such as "abc" or "-1". 0 and values above 65535 are refused too,
    // because they are not usable 16-bit ports.
    if (ok && fromEnvironment > 0 && fromEnvironment <= 65535)
        return static_cast<std::uint16_t>(fromEnvironment);
    // A mistyped port would otherwise leave the user waiting for a client on a port they did not mean.
    qCWarning(lcUsb).noquote() << QStringLiteral("%1=\"%2\" is not a port number (1 to 65535); the loop-back channel uses port %3")
                                      .arg(QLatin1String(kLoopbackPortVariable), value)
                                      .arg(kDevicePort);
    return kDevicePort;
}

void VXCordlinkServerConnectionManager::setLocalIPv4Port(std::uint16_t port)
{
    // Takes effect at the next loop-back connect, since connectToLocalIPv4Port reads the port each
    // time it makes a channel.
    configuredLocalIPv4Port.store(port);
}

VXCordlinkServerConnectionManager::VXCordlinkServerConnectionManager(const QString& productIdentifier, const QString& version,
                                                                     std::shared_ptr<KTUsbMuxHub> hub)
    : VXCordlinkServerConnectionManager(productIdentifier, version, std::move(hub), Intervals())
{
}

VXCordlinkServerConnectionManager::VXCordlinkServerConnectionManager(const QString& productIdentifier, const QString& version,
                                                                     std::shared_ptr<KTUsbMuxHub> hub, Intervals intervals)
    : productId_(productIdentifier), version_(version), hub_(std::move(hub)), intervals_(intervals)
{
    qCInfo(lcUsb).noquote() << QStringLiteral("VXCordlinkServerConnectionManager init product=%1 version=%2").arg(productId_, version_);
    notConnectedQueue_ = std::make_unique<KTSerialQueue>(QString::fromLatin1(kNotConnectedQueueLabel));

    // The timers exist before the hub starts watching, because attach handling reaches
    // updateScannerTimer, which uses scannerTimer_.
    scannerTimer_ = new QTimer(this);
    setInterval(scannerTimer_, intervals_.rescan);
    connect(scannerTimer_, &QTimer::timeout, this, &VXCordlinkServerConnectionManager::scanForClients);
    pingTimer_ = new QTimer(this);
    // Single-shot: it fires once per start, and only queuePingTimer restarts it, either after a
    // ping round or when there is no channel to ping.
    pingTimer_->setSingleShot(true);
    setInterval(pingTimer_, intervals_.ping);
    connect(pingTimer_, &QTimer::timeout, this, &VXCordlinkServerConnectionManager::ping);

    // A null hub argument means one is made here with KTUsbMuxHub::create.
    if (!hub_)
        hub_ = KTUsbMuxHub::create();
    startListeningForDevices();
    enqueueConnectToLocalIPv4Port();
    // While no channel exists this only starts the ping timer, so ping runs once per ping interval
    // until a channel is connected.
    ping();
}

VXCordlinkServerConnectionManager::~VXCordlinkServerConnectionManager()
{
    // First stop the queue: a block running there may still queue a call to this object.
    notConnectedQueue_.reset();
    const auto forget = [](const std::shared_ptr<KTDeviceChannel>& channel) {
        channel->setDelegate(nullptr);
        channel->close();
    };
    for (const auto& channel : std::as_const(connectedChannels_))
        forget(channel);
    for (const auto& channel : std::as_const(connectingDeviceChannels_))
        forget(channel);
    if (connectingLocalChannel_)
        forget(connectingLocalChannel_);
}

void VXCordlinkServerConnectionManager::setDelegate(VXCordlinkServerConnectionManagerDelegate* delegate)
{
    serverDelegate_ = delegate;
    VXCordlinkConnectionManager::setDelegate(delegate);
}

QTimer* VXCordlinkServerConnectionManager::scannerTimer() const
{
    // Returns the timer only while it runs, so a null result means no rescan is pending.
    return scannerTimer_->isActive() ? scannerTimer_ : nullptr;
}

QTimer* VXCordlinkServerConnectionManager::pingTimer() const
{
    return pingTimer_->isActive() ? pingTimer_ : nullptr;
}

std::shared_ptr<KTDeviceChannel> VXCordlinkServerConnectionManager::channelWithDeviceID(std::optional<std::uint32_t> deviceID) const
{
    // A null ID never matches. The loop-back channel has no device ID, so it is never found here.
    if (!deviceID)
        return nullptr;
    // Searched newest first, so if two connected channels share an ID the later one is returned.
    for (auto it = connectedChannels_.crbegin(); it != connectedChannels_.crend(); ++it) {
        if ((*it)->deviceID() == deviceID)
            return *it;
    }
    return nullptr;
}

QList<std::uint32_t> VXCordlinkServerConnectionManager::attachedDevicesIDsThatAreNotConnected() const
{
    QList<std::uint32_t> notConnected;
    // Keeps attach order. Used both to decide the rescan timer and to choose which devices
    // scanForClients connects.
    for (std::uint32_t deviceID : attachedDeviceIDs_) {
        if (!channelWithDeviceID(deviceID))
            notConnected.append(deviceID);
    }
    return notConnected;
}

void VXCordlinkServerConnectionManager::disconnectFromChannel(const std::shared_ptr<KTDeviceChannel>& channel)
{
    if (!connectedChannels_.contains(channel))
        return;
    channel->close();
    connectedChannels_.removeAll(channel);
}

bool VXCordlinkServerConnectionManager::hasLocalIPv4Channel() const
{
    for (const auto& channel : connectedChannels_) {
        // A connected channel with no device ID is taken to be the loop-back one, since only the
        // USB path in connectToUSBDeviceWithDeviceID sets an ID.
        if (!channel->deviceID() && channel->isConnected())
            return true;
    }
    return false;
}

void VXCordlinkServerConnectionManager::startListeningForDevices()
{
    // Guards against connecting the hub signals twice, which would call each handler twice per
    // event.
    if (listening_)
        return;
    listening_ = true;
    connect(hub_.get(), &KTUsbMuxHub::deviceAttached, this, &VXCordlinkServerConnectionManager::deviceAttached);
    connect(hub_.get(), &KTUsbMuxHub::deviceDetached, this, &VXCordlinkServerConnectionManager::deviceDetached);
    hub_->startWatching();
    qCInfo(lcUsb).noquote() << "listening for USB devices on" << hub_->description();
}

void VXCordlinkServerConnectionManager::deviceAttached(const KTUsbMuxDeviceEvent& event)
{
    qCInfo(lcUsb).noquote() << "device attached" << userInfoText(event.userInfo());
    // An event without a connection type is treated as USB; any other named type is ignored.
    if (event.connectionType && *event.connectionType != QLatin1String("USB")) {
        qCInfo(lcUsb).noquote() << QStringLiteral("ignoring %1 device #%2 (not USB)").arg(*event.connectionType).arg(event.deviceID);
        return;
    }
    // A repeated attach for the same ID adds it only once, but still calls connect, which returns
    // early if a channel or an attempt already exists.
    if (!attachedDeviceIDs_.contains(event.deviceID))
        attachedDeviceIDs_.append(event.deviceID);
    connectToUSBDeviceWithDeviceID(event.deviceID);
}

void VXCordlinkServerConnectionManager::deviceDetached(std::uint32_t deviceID)
{
    qCInfo(lcUsb).noquote() << "device detached" << userInfoText({{QStringLiteral("DeviceID"), static_cast<qulonglong>(deviceID)}});
    attachedDeviceIDs_.removeAll(deviceID);
    if (const auto channel = channelWithDeviceID(deviceID)) {
        const std::optional<std::uint32_t> number = channel->deviceID();
        channel->close();
        // The ID is read before close. The removeAll count check means the delegate hears of the
        // disconnect only if the channel was still in connectedChannels_, not when didEnd has
        // already removed and reported it.
        if (connectedChannels_.removeAll(channel) > 0)
            didDisconnectFromClient(number, channel);
    }
}

void VXCordlinkServerConnectionManager::connectToUSBDeviceWithDeviceID(std::uint32_t deviceID)
{
    qCInfo(lcUsb).noquote() << "connect to" << deviceID;
    if (channelWithDeviceID(deviceID)) {
        qCInfo(lcUsb).noquote() << QStringLiteral("already have a channel for %1, skipping connect").arg(deviceID);
        return;
    }
    // Attach and rescan can both ask before the first answer is back: one attempt at a time.
    if (connectingDeviceChannels_.contains(deviceID)) {
        qCInfo(lcUsb).noquote() << QStringLiteral("already connecting to %1, skipping connect").arg(deviceID);
        return;
    }
    // The attempt is recorded under its device ID before connecting, so finishUSBConnect can tell
    // this attempt's completion from a stale one.
    auto channel = KTDeviceChannel::create(this);
    channel->setKtUserInfo(QString::number(deviceID));
    channel->setDeviceID(deviceID);
    connectingDeviceChannels_.insert(deviceID, channel);
    // The QPointer drops the completion if the manager is gone. The weak pointer keeps the
    // callback from holding the channel alive and yields null once the channel is released.
    QPointer<VXCordlinkServerConnectionManager> guard(this);
    std::weak_ptr<KTDeviceChannel> weakChannel = channel;
    channel->connectToDevice(hub_, deviceID, kDevicePort, *notConnectedQueue_,
                             [guard, deviceID, weakChannel](const std::optional<KTDeviceChannelError>& error) {
                                 if (guard)
                                     guard->finishUSBConnect(deviceID, weakChannel.lock(), error);
                             });
}

void VXCordlinkServerConnectionManager::finishUSBConnect(std::uint32_t deviceID, const std::shared_ptr<KTDeviceChannel>& channel,
                                                         const std::optional<KTDeviceChannelError>& error)
{
    // Ignores a completion whose channel is gone or is no longer the recorded attempt for this ID,
    // for example after the destructor dropped it.
    if (!channel || connectingDeviceChannels_.value(deviceID) != channel)
        return;
    connectingDeviceChannels_.remove(deviceID);
    if (!error) {
        // A detach during the connect has already removed the ID from attachedDeviceIDs_, so the
        // new channel is closed instead of kept.
        if (!attachedDeviceIDs_.contains(deviceID)) {
            qCInfo(lcUsb).noquote() << QStringLiteral("device #%1 was detached while connecting; dropping its channel").arg(deviceID);
            channel->setDelegate(nullptr);
            channel->close();
        } else {
            qCInfo(lcUsb).noquote() << "adding channel" << channel->description();
            if (!connectedChannels_.contains(channel))
                connectedChannels_.append(channel);
            qCInfo(lcUsb).noquote() << "attachedDevicesIDsThatAreNotConnected" << idListText(attachedDevicesIDsThatAreNotConnected());
        }
    } else if (error->isUsbMuxRefusal()) {
        qCInfo(lcUsb).noquote() << QStringLiteral("connection refused by device #%1 — no Velmora app listening on port %2")
                                       .arg(deviceID)
                                       .arg(kDevicePort);
    } else {
        qCWarning(lcUsb).noquote() << QStringLiteral("Failed to connect to device #%1: %2 %3")
                                          .arg(channel->deviceID() ? QString::number(*channel->deviceID()) : QString(),
                                               channel->ktUserInfo(), error->description());
    }
    // Runs on success and failure alike. A failed device keeps the rescan timer going, and
    // connecting the last unconnected device stops it.
    updateScannerTimer();
}

void VXCordlinkServerConnectionManager::updateScannerTimer()
{
    const bool someUnconnected = !attachedDevicesIDsThatAreNotConnected().isEmpty();
    // Starts the rescan timer only when some attached device lacks a channel and stops it when
    // none do; in the other cases it leaves the timer as it is.
    if (!someUnconnected && scannerTimer_->isActive())
        scannerTimer_->stop();
    else if (someUnconnected && !scannerTimer_->isActive())
        instantiateScannerTimer();
}

void VXCordlinkServerConnectionManager::instantiateScannerTimer()
{
    if (!scannerTimer_->isActive())
        scannerTimer_->start();
}

void VXCordlinkServerConnectionManager::scanForClients()
{
    qCInfo(lcUsb) << "cordlink scanForClients";
    // Works from a snapshot, so connect calls that change the lists do not disturb the loop.
    // Devices with an attempt in progress are skipped inside connectToUSBDeviceWithDeviceID.
    const QList<std::uint32_t> notConnected = attachedDevicesIDsThatAreNotConnected();
    for (std::uint32_t deviceID : notConnected)
        connectToUSBDeviceWithDeviceID(deviceID);
}

void VXCordlinkServerConnectionManager::didDisconnectFromClient(std::optional<std::uint32_t> deviceID,
                                                                const std::shared_ptr<KTDeviceChannel>& channel)
{
    // The check uses the lists as they are now, so both callers remove the channel from
    // connectedChannels_ before calling. The timer start itself is handed to KTDispatch::async.
    if (!attachedDevicesIDsThatAreNotConnected().isEmpty())
        KTDispatch::async(this, [this] { instantiateScannerTimer(); });
    qCInfo(lcUsb) << "Disconnected from device";
    if (serverDelegate_)
        serverDelegate_->didDisconnectFromDeviceID(this, deviceID, std::nullopt, channel);
}

void VXCordlinkServerConnectionManager::ping()
{
    pingTimer_->stop();
    if (connectedChannels_.isEmpty()) {
        queuePingTimer();
        return;
    }
    // Copied before the loop, so a channel removed from connectedChannels_ during a send does not
    // disturb the iteration.
    const QList<std::shared_ptr<KTDeviceChannel>> channels = connectedChannels_;
    for (const auto& channel : channels)
        pingChannel(channel);
}

void VXCordlinkServerConnectionManager::pingChannel(const std::shared_ptr<KTDeviceChannel>& channel)
{
    QPointer<VXCordlinkServerConnectionManager> guard(this);
    // The next round waits for a send completion, whether or not the send failed. queuePingTimer
    // starts the timer only once however many channels complete, so rounds are spaced one ping
    // interval after the first completion.
    channel->sendFrame(KTDeviceFrameType::kPing, KTDeviceChannel::nextTag(), QByteArray(),
                       [guard](const std::optional<KTDeviceChannelError>&) {
                           if (guard)
                               guard->queuePingTimer();
                       });
}

void VXCordlinkServerConnectionManager::queuePingTimer()
{
    if (!pingTimer_->isActive())
        pingTimer_->start();
}

// Passes through the not-connected queue, so the attempt follows work already queued there, and
// then comes back to this object through KTDispatch::async.
void VXCordlinkServerConnectionManager::enqueueConnectToLocalIPv4Port()
{
    // The queue outlives no manager (the destructor stops it first), so this stays valid there.
    notConnectedQueue_->async([this] { KTDispatch::async(this, [this] { connectToLocalIPv4Port(); }); });
}

void VXCordlinkServerConnectionManager::connectToLocalIPv4Port()
{
    // Polling: while a loop-back channel is connected or an attempt is pending, this only
    // schedules another try after localIPv4Retry.
    if (hasLocalIPv4Channel() || connectingLocalChannel_) {
        KTDispatch::after(intervals_.localIPv4Retry, this, [this] { enqueueConnectToLocalIPv4Port(); });
        return;
    }
    const std::uint16_t port = localIPv4Port();
    auto channel = KTDeviceChannel::create(this);
    // Labelled with the address it dials until the connect succeeds; finishLocalIPv4Connect then
    // relabels it with the peer address.
    channel->setKtUserInfo(QStringLiteral("127.0.0.1:%1").arg(port));
    connectingLocalChannel_ = channel;
    QPointer<VXCordlinkServerConnectionManager> guard(this);
    std::weak_ptr<KTDeviceChannel> weakChannel = channel;
    channel->connectToIPv4(QHostAddress(QHostAddress::LocalHost), port,
                           [guard, weakChannel](const std::optional<KTDeviceChannelError>& error) {
                               if (guard)
                                   guard->finishLocalIPv4Connect(weakChannel.lock(), error);
                           });
}

void VXCordlinkServerConnectionManager::finishLocalIPv4Connect(const std::shared_ptr<KTDeviceChannel>& channel,
                                                               const std::optional<KTDeviceChannelError>& error)
{
    // A completion for a channel that is gone or no longer pending is dropped without
    // rescheduling, since the current attempt reschedules itself.
    if (!channel || channel != connectingLocalChannel_)
        return;
    connectingLocalChannel_.reset();
    // A refused connection is the usual case when no local client listens: nothing to log.
    if (!error) {
        if (!connectedChannels_.contains(channel))
            connectedChannels_.append(channel);
        channel->setKtUserInfo(channel->peerAddressName());
        qCInfo(lcUsb).noquote() << "Connected to" << channel->peerAddressName();
    }
    // Rescheduled on success and failure alike, so the loop-back port is checked again every
    // localIPv4Retry for as long as the manager lives.
    KTDispatch::after(intervals_.localIPv4Retry, this, [this] { enqueueConnectToLocalIPv4Port(); });
}

bool VXCordlinkServerConnectionManager::shouldAcceptFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type,
                                                          std::uint32_t tag, std::uint32_t payloadSize)
{
    // The base check runs first, so unknown frame types still close the channel before any file
    // check.
    if (!VXCordlinkConnectionManager::shouldAcceptFrame(channel, type, tag, payloadSize))
        return false;
    // Only file frames can be refused here, and only when a delegate exists and declines the
    // channel; with no delegate they are accepted.
    if (type != KTDeviceFrameType::kFileRep || !serverDelegate_ || serverDelegate_->shouldReceiveFileOnChannel(channel))
        return true;
    // A function-local static, so all managers in the process share one rate limit.
    static KTLogRateLimiter limiter;
    limiter.write([&](const QString& held) {
        qCWarning(lcUsb).noquote() << QStringLiteral("file frame of %1 bytes on %2 skipped: no accepted client on the channel%3")
                                          .arg(payloadSize)
                                          .arg(channel->description(), held);
    });
    return false;
}

void VXCordlinkServerConnectionManager::didReceiveFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type,
                                                        std::uint32_t tag, std::span<const std::uint8_t> payload)
{
    // Empty payloads are dropped for every type, before the type is looked at.
    if (payload.empty())
        return;
    using Handler = void (VXCordlinkServerConnectionManagerDelegate::*)(VXCordlinkConnectionManager*, QByteArrayView,
                                                                        std::optional<std::uint32_t>,
                                                                        const std::shared_ptr<KTDeviceChannel>&);
    // Each data frame type maps to one delegate member function, which is called once after the
    // switch through this pointer.
    Handler handler = nullptr;
    switch (type) {
    case KTDeviceFrameType::kSyncData:
        handler = &VXCordlinkServerConnectionManagerDelegate::didReceiveSyncData;
        break;
    case KTDeviceFrameType::kPureMIDI:
        handler = &VXCordlinkServerConnectionManagerDelegate::didReceivePureMIDIData;
        break;
    case KTDeviceFrameType::kChangeData:
        handler = &VXCordlinkServerConnectionManagerDelegate::didReceiveChangeData;
        break;
    case KTDeviceFrameType::kRangeData:
        handler = &VXCordlinkServerConnectionManagerDelegate::didReceiveRangeData;
        break;
    case KTDeviceFrameType::kFileRep:
        handler = &VXCordlinkServerConnectionManagerDelegate::didReceiveFileRepData;
        break;
    default:
        // Other types, such as device info, go to the base class, which handles description
        // frames.
        VXCordlinkConnectionManager::didReceiveFrame(channel, type, tag, payload);
        return;
    }
    if (serverDelegate_)
        (serverDelegate_->*handler)(this, QByteArrayView(payload.data(), static_cast<qsizetype>(payload.size())),
                                    channel->deviceID(), channel);
}

void VXCordlinkServerConnectionManager::didEnd(const std::shared_ptr<KTDeviceChannel>& channel,
                                               const std::optional<KTDeviceChannelError>& error)
{
    // Every end is logged, even for channels that were never connected or were already removed.
    qCInfo(lcUsb).noquote() << "channel" << channel->description() << "ended:"
                            << (error ? error->description() : QStringLiteral("closed"));
    const std::optional<std::uint32_t> number = channel->deviceID();
    // Only channels still in connectedChannels_ are closed and reported, so a channel already
    // removed by a detach or a disconnect is not reported twice.
    if (!connectedChannels_.contains(channel))
        return;
    channel->close();
    connectedChannels_.removeAll(channel);
    didDisconnectFromClient(number, channel);
}
