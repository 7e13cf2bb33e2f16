/*
 * Stands in for usbmuxd for tests. Devices appear and vanish when the test calls attach() and
 * detach(). Each connection request is logged and answered according to the behaviour set for that
 * device. For an accepted request, connectToDevice() makes a Unix socket pair, returns one end to
 * the caller, and keeps the other end, per device, until takePeer() hands it to the test. The log,
 * the behaviours and the kept ends are guarded by one mutex, because connectToDevice() runs on
 * another thread.
 */
#include "KTFakeUsbMuxHub.h"

#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

KTFakeUsbMuxHub::KTFakeUsbMuxHub() = default;

KTFakeUsbMuxHub::~KTFakeUsbMuxHub()
{
    // Far ends that no test took are closed here, so the caller's ends see the stream close.
    for (const QList<int>& descriptors : std::as_const(peerDescriptors_)) {
        for (int descriptor : descriptors)
            ::close(descriptor);
    }
}

void KTFakeUsbMuxHub::startWatching()
{
    // Only records that watching began. Devices are announced only through attach().
    watching_ = true;
}

void KTFakeUsbMuxHub::attach(std::uint32_t deviceID, std::optional<QString> connectionType, const QString& serialNumber)
{
    KTUsbMuxDeviceEvent event;
    event.deviceID = deviceID;
    event.connectionType = std::move(connectionType);
    event.serialNumber = serialNumber;
    // Emitted synchronously, so the hub's receivers have handled the device before attach()
    // returns.
    Q_EMIT deviceAttached(event);
}

void KTFakeUsbMuxHub::detach(std::uint32_t deviceID)
{
    Q_EMIT deviceDetached(deviceID);
}

void KTFakeUsbMuxHub::setConnectBehaviour(std::uint32_t deviceID, ConnectBehaviour behaviour)
{
    std::lock_guard lock(mutex_);
    behaviours_.insert(deviceID, behaviour);
}

QList<QPair<std::uint32_t, std::uint16_t>> KTFakeUsbMuxHub::connectRequests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

int KTFakeUsbMuxHub::connectRequestCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(requests_.size());
}

KTUsbMuxConnectResult KTFakeUsbMuxHub::connectToDevice(std::uint32_t deviceID, std::uint16_t port)
{
    std::lock_guard lock(mutex_);
    requests_.append({deviceID, port});
    // A device with no behaviour set refuses, like a device port nothing listens on.
    const ConnectBehaviour behaviour = behaviours_.value(deviceID, ConnectBehaviour::Refuse);
    KTDeviceChannelError error;
    error.domain = KTDeviceChannelError::Domain::UsbMux;
    switch (behaviour) {
    case ConnectBehaviour::Refuse:
        error.code = KTDeviceChannelError::kUsbMuxConnectionRefused;
        error.message = QStringLiteral("connection refused");
        return {-1, error};
    case ConnectBehaviour::Fail:
        // The Fail case reports errno ENODEV under the UsbMux domain.
        error.code = ENODEV;
        error.message = QStringLiteral("no such device");
        return {-1, error};
    case ConnectBehaviour::Accept:
        break;
    }
    int pair[2] = {-1, -1};
    // SOCK_CLOEXEC keeps both ends out of any child process the test starts.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error.code = errno;
        error.message = QString::fromLocal8Bit(std::strerror(errno));
        return {-1, error};
    }
    // Kept per device in grant order, so takePeer() gives back the oldest one first.
    peerDescriptors_[deviceID].append(pair[1]);
    return {pair[0], std::nullopt};
}

std::unique_ptr<QLocalSocket> KTFakeUsbMuxHub::takePeer(std::uint32_t deviceID)
{
    int descriptor = -1;
    {
        std::lock_guard lock(mutex_);
        auto found = peerDescriptors_.find(deviceID);
        if (found == peerDescriptors_.end() || found->isEmpty())
            return nullptr;
        // Removed under the lock, and wrapped after the lock is released.
        descriptor = found->takeFirst();
    }
    auto socket = std::make_unique<QLocalSocket>();
    // If wrapping fails, the descriptor is closed here, because the socket never took ownership of
    // it.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        return nullptr;
    }
    return socket;
}
