#pragma once
// A device channel: a stream of frames (KTDeviceFrameHeader + payload) to a client, over a stream
// that usbmuxd opened to a device port or over TCP to an IPv4 address. Lives on the main thread;
// only the blocking usbmuxd connection request runs on the serial queue given to connectToDevice().
//
// Channels are shared (std::shared_ptr): the pointer is the channel's identity. The delegate is a
// raw pointer that its owner clears (setDelegate(nullptr)) before it goes away.

#include "KTDeviceChannelError.h"
#include "KTDeviceFrameDecoder.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KTDeviceChannelDelegate;
class VXClient;
class KTSerialQueue;
class KTUsbMuxHub;
class QHostAddress;
class QIODevice;

class KTDeviceChannel final : public QObject, public std::enable_shared_from_this<KTDeviceChannel> {
    Q_OBJECT
public:
    // Called once on the main thread: no error on success.
    using ConnectCompletion = std::function<void(const std::optional<KTDeviceChannelError>& error)>;
    // Called once on the main thread: no error when every byte of the frame was handed to the
    // operating system; an error when the write failed or the channel ended first.
    using SendCompletion = std::function<void(const std::optional<KTDeviceChannelError>& error)>;

    static std::shared_ptr<KTDeviceChannel> create(KTDeviceChannelDelegate* delegate);
    ~KTDeviceChannel() override;

    KTDeviceChannelDelegate* delegate() const { return delegate_; }
    void setDelegate(KTDeviceChannelDelegate* delegate) { delegate_ = delegate; }

    // Asks hub for a stream to port of the device on queue (it blocks there), then takes the stream
    // over on the main thread.
    void connectToDevice(const std::shared_ptr<KTUsbMuxHub>& hub, std::uint32_t deviceID, std::uint16_t port,
                         KTSerialQueue& queue, ConnectCompletion completion);
    void connectToIPv4(const QHostAddress& address, std::uint16_t port, ConnectCompletion completion);

    // Writes the header and payload; tag 0 for frames that need no answer.
    void sendFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload, SendCompletion completion = {});
    // Drops the stream now (unsent bytes included); a connected channel then reports its end.
    void close();
    bool isConnected() const { return state_ == State::Connected; }

    // The next value of the process-wide tag counter: 1, 2, 3, ...
    static std::uint32_t nextTag();

    // Values the connection managers keep with the channel.
    QUuid uuid() const;  // made the first time it is read
    QString ktUserInfo() const { return ktUserInfo_; }
    void setKtUserInfo(const QString& info) { ktUserInfo_ = info; }
    std::optional<std::uint32_t> deviceID() const { return deviceID_; }
    void setDeviceID(std::optional<std::uint32_t> deviceID) { deviceID_ = deviceID; }
    // The client accepted on this channel, kept (weakly) by whoever accepted it, so that each frame
    // finds its client without a search; null before that and after the client left.
    std::shared_ptr<VXClient> acceptedClient() const { return acceptedClient_.lock(); }
    void setAcceptedClient(const std::shared_ptr<VXClient>& client) { acceptedClient_ = client; }

    // "address:port" of a TCP peer once connected; empty otherwise.
    QString peerAddressName() const { return peerAddressName_; }
    // For log lines.
    QString description() const;

private:
    enum class State { Idle, Connecting, Connected, Failed, Ended };
    struct PendingSend {
        std::uint64_t endOffset = 0;
        SendCompletion completion;
    };

    explicit KTDeviceChannel(KTDeviceChannelDelegate* delegate);

    void finishDeviceConnect(int descriptor, const std::optional<KTDeviceChannelError>& error);
    void beginReading(QIODevice* device);
    void readAvailable();
    // Reads and decodes one chunk; the byte count while the channel reads on, nothing once the
    // socket had nothing or the stream stopped.
    std::optional<qint64> readChunk();
    void onBytesWritten(qint64 count);
    void onPeerClosed();
    void onSocketError(int code, const QString& message, bool peerClosed);
    void endWith(const std::optional<KTDeviceChannelError>& error);
    void releaseDevice();
    bool acceptHeader(const KTDeviceFrameHeader& header);
    void deliverFrame(const KTDeviceFrameHeader& header, std::span<const std::uint8_t> payload);

    KTDeviceChannelDelegate* delegate_ = nullptr;
    State state_ = State::Idle;
    bool reading_ = false;
    bool readQueued_ = false;
    ConnectCompletion connectCompletion_;
    QPointer<QIODevice> device_;
    KTDeviceFrameDecoder decoder_;
    std::vector<std::uint8_t> readBuffer_;
    std::uint64_t bytesQueued_ = 0;
    std::uint64_t bytesWritten_ = 0;
    std::deque<PendingSend> pendingSends_;
    // Where each frame not yet fully written ends, oldest first (the one being written).
    std::deque<std::uint64_t> unsentFrameEnds_;
    mutable std::optional<QUuid> uuid_;
    QString ktUserInfo_;
    std::optional<std::uint32_t> deviceID_;
    std::weak_ptr<VXClient> acceptedClient_;
    QString peerAddressName_;
};
