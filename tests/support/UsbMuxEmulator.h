#pragma once
// A usbmuxd stand-in on a private Unix socket, speaking the plist protocol libusbmuxd uses: each
// message is a 16-byte little-endian header {length, version 1, message 8, tag} and an XML property
// list. It answers "Listen" (Result 0, then "Attached" for each device, and later notices),
// "Connect" (Result 0 and a byte relay to a loop-back TCP port the test routed, 2 for an unknown
// device, 3 when nothing is routed or the port refuses), "ListDevices" (a "DeviceList") and
// "ReadBUID". Runs on the main thread: libusbmuxd must be called from other threads meanwhile.
//
// Point libusbmuxd at it with exportAddress() (USBMUXD_SOCKET_ADDRESS) before anything subscribes.

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cstdint>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QTcpSocket;

namespace velmora::test {

class UsbMuxEmulator : public QObject {
    Q_OBJECT
public:
    UsbMuxEmulator();
    ~UsbMuxEmulator() override;

    bool isListening() const;
    QString socketPath() const { return socketPath_; }
    // "UNIX:<path>", the form of USBMUXD_SOCKET_ADDRESS.
    QString socketAddress() const { return QStringLiteral("UNIX:") + socketPath_; }
    void exportAddress() const;

    void attachDevice(std::uint32_t deviceID, const QString& serialNumber, const QString& connectionType = QStringLiteral("USB"),
                      std::uint32_t productID = 0x12a8);
    void detachDevice(std::uint32_t deviceID);
    // "Connect" to devicePort of the device is relayed to 127.0.0.1:tcpPort.
    void routePort(std::uint32_t deviceID, std::uint16_t devicePort, std::uint16_t tcpPort);
    // The service exits: the listening socket and every connection close.
    void stop();

    // Every message received, in order (the property lists as maps).
    QList<QVariantMap> requests() const { return requests_; }
    QList<QVariantMap> requestsOfType(const QString& messageType) const;
    // Connections that sent "Listen" and are still open.
    int listenerCount() const;
    // Relays currently carrying bytes.
    int relayCount() const;

private:
    struct Client;
    struct Device {
        QString serialNumber;
        QString connectionType;
        std::uint32_t productID = 0;
    };

    void accept();
    void readFromClient(Client* client);
    void handleMessage(Client* client, std::uint32_t tag, const QVariantMap& message);
    void handleConnect(Client* client, std::uint32_t tag, const QVariantMap& message);
    void send(Client* client, std::uint32_t tag, const QVariantMap& message);
    void sendResult(Client* client, std::uint32_t tag, int number);
    void drop(Client* client);
    QVariantMap attachedMessage(std::uint32_t deviceID) const;

    QTemporaryDir directory_;
    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
    QList<Client*> clients_;
    QMap<std::uint32_t, Device> devices_;
    QMap<QPair<std::uint32_t, std::uint16_t>, std::uint16_t> routes_;
    QList<QVariantMap> requests_;
};

}  // namespace velmora::test
