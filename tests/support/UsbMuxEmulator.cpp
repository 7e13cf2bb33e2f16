/*
 * Emulates a usbmuxd daemon on a local socket. It speaks usbmuxd's framing: a 16-byte
 * little-endian header (length, version, message kind, tag) and then a plist body. Each accepted
 * connection becomes a Client that starts in Requests and moves to Listening after Listen, where
 * it gets Attached and Detached messages as devices change. After Connect it moves to Connecting
 * and then Relaying, where its bytes pass to the local TCP port routePort set for that device
 * port. Every parsed request is kept for requestsOfType. drop is where a Client is removed and
 * deleted; a second drop of the same client returns at once.
 */
#include "UsbMuxEmulator.h"

#include "KTPropertyList.h"
#include "PlistFixtures.h"

#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QtEndian>

namespace velmora::test {
namespace {

// Four 32-bit fields: length, version, message kind, tag.
constexpr std::uint32_t kHeaderSize = 16;
// Checked on every incoming header and written into every reply.
constexpr std::uint32_t kPlistVersion = 1;
constexpr std::uint32_t kPlistMessage = 8;
// Messages larger than this are not usbmuxd requests.
constexpr std::uint32_t kMaxMessage = 1u << 20;

// Numbers carried by the Result messages sent back.
constexpr int kResultOK = 0;
constexpr int kResultBadCommand = 1;
constexpr int kResultBadDevice = 2;
constexpr int kResultConnectionRefused = 3;

}  // namespace

// buffer holds bytes read but not yet handled; relay stays null until a Connect is routed;
// deviceID lets detachDevice find the relays to a removed device.
struct UsbMuxEmulator::Client {
    enum class Mode { Requests, Listening, Connecting, Relaying };
    QLocalSocket* socket = nullptr;
    QByteArray buffer;
    Mode mode = Mode::Requests;
    QTcpSocket* relay = nullptr;
    std::uint32_t deviceID = 0;
};

UsbMuxEmulator::UsbMuxEmulator()
{
    socketPath_ = directory_.filePath(QStringLiteral("usbmuxd"));
    server_ = std::make_unique<QLocalServer>();
    // Only the current user can connect to the socket file.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socketPath_);
    // If listen failed, no connection arrives and isListening reports false.
    connect(server_.get(), &QLocalServer::newConnection, this, &UsbMuxEmulator::accept);
}

UsbMuxEmulator::~UsbMuxEmulator()
{
    stop();
}

bool UsbMuxEmulator::isListening() const
{
    return server_ && server_->isListening();
}

void UsbMuxEmulator::exportAddress() const
{
    // libusbmuxd reads this variable for the daemon's address, so clients in this process connect
    // here.
    qputenv("USBMUXD_SOCKET_ADDRESS", socketAddress().toLocal8Bit());
}

void UsbMuxEmulator::attachDevice(std::uint32_t deviceID, const QString& serialNumber, const QString& connectionType,
                                  std::uint32_t productID)
{
    // An existing ID is replaced, and listeners are sent Attached again, with tag 0 as an
    // unsolicited message.
    devices_.insert(deviceID, {serialNumber, connectionType, productID});
    const QVariantMap message = attachedMessage(deviceID);
    for (Client* client : std::as_const(clients_)) {
        if (client->mode == Client::Mode::Listening)
            send(client, 0, message);
    }
}

void UsbMuxEmulator::detachDevice(std::uint32_t deviceID)
{
    // An unknown ID sends nothing.
    if (devices_.remove(deviceID) == 0)
        return;
    const QVariantMap message{{QStringLiteral("MessageType"), QStringLiteral("Detached")},
                              {QStringLiteral("DeviceID"), static_cast<qulonglong>(deviceID)}};
    // A copy is walked because drop removes clients from clients_.
    const QList<Client*> clients = clients_;
    for (Client* client : clients) {
        if (client->mode == Client::Mode::Listening)
            send(client, 0, message);
        else if (client->deviceID == deviceID && (client->mode == Client::Mode::Relaying || client->mode == Client::Mode::Connecting))
            drop(client);
    }
}

void UsbMuxEmulator::routePort(std::uint32_t deviceID, std::uint16_t devicePort, std::uint16_t tcpPort)
{
    routes_.insert({deviceID, devicePort}, tcpPort);
}

void UsbMuxEmulator::stop()
{
    if (server_)
        server_->close();
    const QList<Client*> clients = clients_;
    for (Client* client : clients)
        drop(client);
}

QList<QVariantMap> UsbMuxEmulator::requestsOfType(const QString& messageType) const
{
    QList<QVariantMap> matching;
    for (const QVariantMap& request : requests_) {
        if (request.value(QStringLiteral("MessageType")).toString() == messageType)
            matching.append(request);
    }
    return matching;
}

int UsbMuxEmulator::listenerCount() const
{
    return static_cast<int>(std::count_if(clients_.cbegin(), clients_.cend(),
                                          [](const Client* client) { return client->mode == Client::Mode::Listening; }));
}

int UsbMuxEmulator::relayCount() const
{
    return static_cast<int>(std::count_if(clients_.cbegin(), clients_.cend(),
                                          [](const Client* client) { return client->mode == Client::Mode::Relaying; }));
}

QVariantMap UsbMuxEmulator::attachedMessage(std::uint32_t deviceID) const
{
    // An unknown ID gives a default-constructed Device.
    const Device device = devices_.value(deviceID);
    QVariantMap properties{
        {QStringLiteral("DeviceID"), static_cast<qulonglong>(deviceID)},
        {QStringLiteral("SerialNumber"), device.serialNumber},
        {QStringLiteral("ConnectionType"), device.connectionType},
        {QStringLiteral("ProductID"), static_cast<qulonglong>(device.productID)},
    };
    if (device.connectionType == QLatin1String("Network")) {
        // libusbmuxd drops the whole service connection when a network device lacks these.
        properties.insert(QStringLiteral("EscapedFullServiceName"), device.serialNumber + QStringLiteral("._apple-mobdev2._tcp.local."));
        properties.insert(QStringLiteral("NetworkAddress"), QByteArray::fromHex("1002000000000000000000000000000000"));
    }
    return {{QStringLiteral("MessageType"), QStringLiteral("Attached")},
            {QStringLiteral("DeviceID"), static_cast<qulonglong>(deviceID)},
            {QStringLiteral("Properties"), properties}};
}

void UsbMuxEmulator::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The loop drains every pending connection, since one newConnection signal can stand for
        // several.
        auto* client = new Client;
        client->socket = socket;
        clients_.append(client);
        // The raw client pointer stays valid until drop, which disconnects the socket's signals
        // from this before deleting it.
        connect(socket, &QLocalSocket::readyRead, this, [this, client] { readFromClient(client); });
        connect(socket, &QLocalSocket::disconnected, this, [this, client] { drop(client); });
    }
}

void UsbMuxEmulator::readFromClient(Client* client)
{
    // New bytes are appended, so a header split across reads is completed here.
    client->buffer += client->socket->readAll();
    // While relaying, bytes are forwarded raw with no framing.
    if (client->mode == Client::Mode::Relaying) {
        client->relay->write(client->buffer);
        client->buffer.clear();
        return;
    }
    // One read can carry several requests. After a Connect the mode leaves these two, so the loop
    // ends and any later bytes wait in buffer until the relay connects.
    while (client->mode == Client::Mode::Requests || client->mode == Client::Mode::Listening) {
        if (client->buffer.size() < static_cast<qsizetype>(kHeaderSize))
            return;
        const auto* header = reinterpret_cast<const uchar*>(client->buffer.constData());
        const std::uint32_t length = qFromLittleEndian<std::uint32_t>(header);
        const std::uint32_t version = qFromLittleEndian<std::uint32_t>(header + 4);
        const std::uint32_t messageKind = qFromLittleEndian<std::uint32_t>(header + 8);
        const std::uint32_t tag = qFromLittleEndian<std::uint32_t>(header + 12);
        // A bad header closes the connection: a length of 10, below the 16-byte header, is
        // dropped, and so is one above 1 MiB.
        if (length < kHeaderSize || length > kMaxMessage || version != kPlistVersion || messageKind != kPlistMessage) {
            drop(client);
            return;
        }
        // Waits for the whole body before parsing.
        if (client->buffer.size() < static_cast<qsizetype>(length))
            return;
        const QByteArray body = client->buffer.mid(kHeaderSize, length - kHeaderSize);
        client->buffer.remove(0, length);
        const auto parsed = KTPropertyList::parse(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.constData()), static_cast<std::size_t>(body.size())));
        // A body that does not parse is recorded as an empty map; with no MessageType it falls
        // through to the bad command result.
        const QVariantMap message = parsed ? parsed->toMap() : QVariantMap();
        requests_.append(message);
        handleMessage(client, tag, message);
    }
}

void UsbMuxEmulator::handleMessage(Client* client, std::uint32_t tag, const QVariantMap& message)
{
    const QString type = message.value(QStringLiteral("MessageType")).toString();
    if (type == QLatin1String("Listen")) {
        // The Result goes out before the Attached messages, one for each known device, so the
        // client sees its answer first.
        sendResult(client, tag, kResultOK);
        client->mode = Client::Mode::Listening;
        for (auto it = devices_.cbegin(); it != devices_.cend(); ++it)
            send(client, 0, attachedMessage(it.key()));
    } else if (type == QLatin1String("Connect")) {
        handleConnect(client, tag, message);
    } else if (type == QLatin1String("ListDevices")) {
        QVariantList list;
        for (auto it = devices_.cbegin(); it != devices_.cend(); ++it)
            list.append(attachedMessage(it.key()));
        // The reply holds only DeviceList, with no MessageType.
        send(client, tag, {{QStringLiteral("DeviceList"), list}});
    } else if (type == QLatin1String("ReadBUID")) {
        send(client, tag, {{QStringLiteral("BUID"), QStringLiteral("00000000-0000-0000-0000-000000000000")}});
    } else {
        sendResult(client, tag, kResultBadCommand);
    }
}

void UsbMuxEmulator::handleConnect(Client* client, std::uint32_t tag, const QVariantMap& message)
{
    const auto deviceID = static_cast<std::uint32_t>(message.value(QStringLiteral("DeviceID")).toULongLong());
    // The port travels in network byte order inside the integer.
    const auto wirePort = static_cast<std::uint16_t>(message.value(QStringLiteral("PortNumber")).toULongLong());
    // On a little-endian host the integer 0x3412 gives port 0x1234.
    const std::uint16_t port = qFromBigEndian(wirePort);
    // An unknown device is refused, and the client stays in its mode.
    if (!devices_.contains(deviceID)) {
        sendResult(client, tag, kResultBadDevice);
        return;
    }
    // Routes are keyed by device and device-side port; a port with no route is refused.
    const auto route = routes_.constFind({deviceID, port});
    if (route == routes_.cend()) {
        sendResult(client, tag, kResultConnectionRefused);
        return;
    }
    // OK is sent only once the TCP connection is made, in the connected handler.
    client->mode = Client::Mode::Connecting;
    client->deviceID = deviceID;
    // The relay is parented to this, and drop disposes of it with deleteLater.
    client->relay = new QTcpSocket(this);
    QTcpSocket* relay = client->relay;
    connect(relay, &QTcpSocket::connected, this, [this, client, tag] {
        sendResult(client, tag, kResultOK);
        client->mode = Client::Mode::Relaying;
        // Bytes the client sent after Connect, before the relay connected, are forwarded now.
        if (!client->buffer.isEmpty())
            readFromClient(client);
    });
    // Device-to-client direction: whatever the TCP side sends goes to the client as is.
    connect(relay, &QTcpSocket::readyRead, this, [client, relay] { client->socket->write(relay->readAll()); });
    connect(relay, &QTcpSocket::errorOccurred, this, [this, client, tag] {
        // A failure before connecting sends the refused result and flushes it so it is written
        // before drop closes the socket; a failure while relaying only drops.
        if (client->mode == Client::Mode::Connecting) {
            sendResult(client, tag, kResultConnectionRefused);
            client->socket->flush();
        }
        drop(client);
    });
    relay->connectToHost(QHostAddress(QHostAddress::LocalHost), *route);
}

void UsbMuxEmulator::send(Client* client, std::uint32_t tag, const QVariantMap& message)
{
    const QByteArray body = plistXml(message);
    // The header is zero-filled and each field written little-endian; the length counts the
    // header, so a 100-byte body gives 116.
    QByteArray packet(kHeaderSize, '\0');
    auto* header = reinterpret_cast<uchar*>(packet.data());
    qToLittleEndian<std::uint32_t>(kHeaderSize + static_cast<std::uint32_t>(body.size()), header);
    qToLittleEndian<std::uint32_t>(kPlistVersion, header + 4);
    qToLittleEndian<std::uint32_t>(kPlistMessage, header + 8);
    qToLittleEndian<std::uint32_t>(tag, header + 12);
    client->socket->write(packet + body);
}

void UsbMuxEmulator::sendResult(Client* client, std::uint32_t tag, int number)
{
    send(client, tag, {{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), number}});
}

void UsbMuxEmulator::drop(Client* client)
{
    // removeOne fails for a client already dropped, so a later disconnected or error signal
    // returns here.
    if (!clients_.removeOne(client))
        return;
    // Signals are detached first so that no readyRead or disconnected lambda reaches the Client
    // deleted below.
    client->socket->disconnect(this);
    // Flushed so replies still queued, such as a refused result, go out before the socket closes.
    client->socket->flush();
    client->socket->disconnectFromServer();
    client->socket->deleteLater();
    if (client->relay) {
        client->relay->disconnect(this);
        client->relay->disconnectFromHost();
        client->relay->deleteLater();
    }
    delete client;
}

}  // namespace velmora::test
