#pragma once
// The usbmuxd service through libusbmuxd 2.0.
//
// Threads: libusbmuxd reports attach and detach events on a thread of its own, with its listener
// lock held. The callback only copies the event into a KTUsbMuxDeviceEvent and queues the signal
// onto this object's (the main) thread; it never calls back into the library. The destructor
// unsubscribes, which waits for a running callback to finish, so none runs afterwards.
//
// The service address is libusbmuxd's: the environment variable USBMUXD_SOCKET_ADDRESS ("UNIX:/path"
// for a Unix socket, "host:port" for TCP), else /var/run/usbmuxd.

#include "KTUsbMuxHub.h"

#include <memory>

class KTUsbMuxHubLinux final : public KTUsbMuxHub {
    Q_OBJECT
public:
    KTUsbMuxHubLinux();
    ~KTUsbMuxHubLinux() override;

    void startWatching() override;
    KTUsbMuxConnectResult connectToDevice(std::uint32_t deviceID, std::uint16_t port) override;
    QString description() const override { return address_; }

    // Called by the library's event callback (its thread): queue onto the main thread.
    void queueAttached(KTUsbMuxDeviceEvent event);
    void queueDetached(std::uint32_t deviceID);

private:
    struct Subscription;
    std::unique_ptr<Subscription> subscription_;
    QString address_;
    // A Unix socket path to check for presence; empty for a TCP address.
    QString socketPath_;
};
