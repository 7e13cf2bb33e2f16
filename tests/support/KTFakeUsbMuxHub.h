#pragma once
// A usbmuxd stand-in for tests: the test attaches and detaches devices, says how each device
// answers a connection, and gets the far end of every stream it grants. Every connection request
// is recorded.
//
// connectToDevice() runs on the caller's thread (the serial queue) like the real one; the rest is
// for the main thread.

#include "KTUsbMuxHub.h"

#include <QList>
#include <QMap>
#include <QPair>

#include <mutex>

class QLocalSocket;

class KTFakeUsbMuxHub final : public KTUsbMuxHub {
    Q_OBJECT
public:
    enum class ConnectBehaviour {
        Refuse,  // the service's "connection refused": nothing listens on the device port
        Fail,    // any other failure (no such device)
        Accept,  // a stream whose far end the test takes with takePeer()
    };

    KTFakeUsbMuxHub();
    ~KTFakeUsbMuxHub() override;

    void startWatching() override;
    KTUsbMuxConnectResult connectToDevice(std::uint32_t deviceID, std::uint16_t port) override;
    QString description() const override { return QStringLiteral("fake usbmuxd"); }

    bool isWatching() const { return watching_; }

    // Emits the notices at once, on the calling (main) thread.
    void attach(std::uint32_t deviceID, std::optional<QString> connectionType = QStringLiteral("USB"),
                const QString& serialNumber = QStringLiteral("fake-serial"));
    void detach(std::uint32_t deviceID);

    // How connections to a device are answered; Refuse until set.
    void setConnectBehaviour(std::uint32_t deviceID, ConnectBehaviour behaviour);
    // Every request so far: (device number, port), in order.
    QList<QPair<std::uint32_t, std::uint16_t>> connectRequests() const;
    int connectRequestCount() const;

    // The far end of the oldest stream granted to the device and not yet taken, connected and
    // owned by the caller; null when none waits.
    std::unique_ptr<QLocalSocket> takePeer(std::uint32_t deviceID);

private:
    mutable std::mutex mutex_;
    QMap<std::uint32_t, ConnectBehaviour> behaviours_;
    QList<QPair<std::uint32_t, std::uint16_t>> requests_;
    QMap<std::uint32_t, QList<int>> peerDescriptors_;
    bool watching_ = false;
};
