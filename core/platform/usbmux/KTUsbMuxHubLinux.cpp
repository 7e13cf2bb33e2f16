#include "KTUsbMuxHubLinux.h"

#include "KTLog.h"

#include <QFileInfo>

#include <usbmuxd.h>

#include <cerrno>
#include <cstring>

namespace {

const char kAddressVariable[] = "USBMUXD_SOCKET_ADDRESS";
const char kDefaultSocket[] = "/var/run/usbmuxd";

// Hubs subscribed to libusbmuxd's events, which share the library's one thread (main thread only).
int watchers = 0;

void onUsbMuxEvent(const usbmuxd_event_t* event, void* userData)
{
    auto* hub = static_cast<KTUsbMuxHubLinux*>(userData);
    if (!event || !hub)
        return;
    switch (event->event) {
    case UE_DEVICE_ADD: {
        KTUsbMuxDeviceEvent attached;
        attached.deviceID = event->device.handle;
        attached.productID = event->device.product_id;
        attached.serialNumber = QString::fromLatin1(event->device.udid, static_cast<qsizetype>(strnlen(event->device.udid, sizeof event->device.udid)));
        if (event->device.conn_type == CONNECTION_TYPE_USB)
            attached.connectionType = QStringLiteral("USB");
        else if (event->device.conn_type == CONNECTION_TYPE_NETWORK)
            attached.connectionType = QStringLiteral("Network");
        hub->queueAttached(std::move(attached));
        break;
    }
    case UE_DEVICE_REMOVE:
        hub->queueDetached(event->device.handle);
        break;
    default:
        break;
    }
}

}  // namespace

struct KTUsbMuxHubLinux::Subscription {
    usbmuxd_subscription_context_t context = nullptr;
};

KTUsbMuxHubLinux::KTUsbMuxHubLinux()
{
    const QByteArray configured = qgetenv(kAddressVariable);
    if (configured.isEmpty()) {
        address_ = QString::fromLatin1(kDefaultSocket);
        socketPath_ = address_;
    } else {
        address_ = QString::fromLocal8Bit(configured);
        if (address_.startsWith(QLatin1String("UNIX:")))
            socketPath_ = address_.mid(5);
    }
}

KTUsbMuxHubLinux::~KTUsbMuxHubLinux()
{
    if (!subscription_ || !subscription_->context)
        return;
    // The last watcher to leave ends libusbmuxd's thread with a cancellation request, and the
    // unsubscribe waits for the thread. While the service is missing and libusbmuxd polls for its
    // socket, a request that finds the thread awake leaves it looping with no cancellation point,
    // and the wait never ends. Waiting for the service through inotify puts the thread in pselect()
    // instead, where the request ends it (libusbmuxd leaves that inotify descriptor open then: one
    // per last watcher let go while the service is missing, once per run in the program).
    if (--watchers == 0)
        libusbmuxd_set_use_inotify(1);
    usbmuxd_events_unsubscribe(subscription_->context);
}

void KTUsbMuxHubLinux::startWatching()
{
    if (subscription_)
        return;
    subscription_ = std::make_unique<Subscription>();
    // libusbmuxd waits for a missing service by watching /var/run only; for another address it
    // must look for the socket itself (once a second, and only while it is missing).
    if (socketPath_ != QLatin1String(kDefaultSocket))
        libusbmuxd_set_use_inotify(0);
    if (!socketPath_.isEmpty() && !QFileInfo::exists(socketPath_)) {
        qCInfo(lcUsb).noquote() << QStringLiteral("usbmuxd is not running (no socket at %1); USB devices appear once it starts, "
                                                  "the loop-back channel works without it")
                                       .arg(socketPath_);
    }
    const int result = usbmuxd_events_subscribe(&subscription_->context, onUsbMuxEvent, this);
    if (result < 0) {
        subscription_->context = nullptr;
        qCWarning(lcUsb).noquote() << "cannot watch usbmuxd for USB devices:" << QString::fromLocal8Bit(std::strerror(-result))
                                   << "; the loop-back channel still works";
        return;
    }
    ++watchers;
}

void KTUsbMuxHubLinux::queueAttached(KTUsbMuxDeviceEvent event)
{
    QMetaObject::invokeMethod(this, [this, event = std::move(event)] { Q_EMIT deviceAttached(event); }, Qt::QueuedConnection);
}

void KTUsbMuxHubLinux::queueDetached(std::uint32_t deviceID)
{
    QMetaObject::invokeMethod(this, [this, deviceID] { Q_EMIT deviceDetached(deviceID); }, Qt::QueuedConnection);
}

KTUsbMuxConnectResult KTUsbMuxHubLinux::connectToDevice(std::uint32_t deviceID, std::uint16_t port)
{
    const int result = usbmuxd_connect(deviceID, port);
    if (result >= 0)
        return {result, std::nullopt};
    KTDeviceChannelError error;
    error.domain = KTDeviceChannelError::Domain::UsbMux;
    // libusbmuxd turns the service's "connection refused" result into ECONNREFUSED.
    error.code = result == -ECONNREFUSED ? KTDeviceChannelError::kUsbMuxConnectionRefused : -result;
    error.message = QString::fromLocal8Bit(std::strerror(-result));
    return {-1, error};
}
