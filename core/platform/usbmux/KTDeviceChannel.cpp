/*
 * Runs a framed byte channel on the main thread, over a QLocalSocket that adopts a usbmuxd stream
 * descriptor or over a QTcpSocket. connectToDevice asks the hub on a serial queue and hands the
 * descriptor back through DescriptorHolder to finishDeviceConnect; connectToIPv4 waits for the
 * socket's connected or error signal. Once connected, beginReading wires the socket signals; each
 * read feeds one chunk to the decoder, whose callbacks reach the delegate through acceptHeader and
 * deliverFrame. sendFrame records byte offsets so onBytesWritten can run send completions in
 * order. Every end of a connected channel goes through endWith, which fails pending sends,
 * releases the socket and reports didEnd later.
 */
#include "KTDeviceChannel.h"

#include "KTDeviceChannelDelegate.h"
#include "KTDispatch.h"
#include "KTInputLimits.h"
#include "KTSerialQueue.h"
#include "KTUsbMuxHub.h"

#include <QHostAddress>
#include <QLocalSocket>
#include <QTcpSocket>

#include <unistd.h>

#include <atomic>
#include <limits>

namespace {

// One read takes at most this much, and one turn of the main loop reads once; the buffer is made
// once per channel and reused.
constexpr std::size_t kReadChunk = 64u * 1024u;

// Process-wide; nextTag adds 1 to the value fetched, so the first tag handed out is 1.
std::atomic<std::uint32_t> tagCounter{0};

// Depth of socket signal handlers of any channel on this thread. A socket must not be deleted
// while it is still emitting, so a channel that lets go of its socket (or dies) inside one hands
// it to deleteLater() instead.
thread_local int socketCallbackDepth = 0;

// Placed at the top of each socket signal handler so releaseDevice can tell it is running inside
// an emission.
struct SocketCallbackScope {
    SocketCallbackScope() { ++socketCallbackDepth; }
    ~SocketCallbackScope() { --socketCallbackDepth; }
    SocketCallbackScope(const SocketCallbackScope&) = delete;
    SocketCallbackScope& operator=(const SocketCallbackScope&) = delete;
};

// Owns a descriptor on its way from the serial queue to the main thread; closes it when the
// channel is gone by the time it arrives.
class DescriptorHolder {
public:
    // A negative descriptor is held too; the destructor ignores it.
    explicit DescriptorHolder(int descriptor) : descriptor_(descriptor) {}
    ~DescriptorHolder()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    DescriptorHolder(const DescriptorHolder&) = delete;
    DescriptorHolder& operator=(const DescriptorHolder&) = delete;
    // Leaves -1 behind so the destructor no longer closes what the caller now owns.
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

KTDeviceChannelError channelError(KTDeviceChannelError::Domain domain, int code, const QString& message)
{
    KTDeviceChannelError error;
    error.domain = domain;
    error.code = code;
    error.message = message;
    return error;
}

// Code 0 in the Closed domain is what every send or connect completion receives when the channel
// is not, or no longer, connected.
KTDeviceChannelError closedError()
{
    return channelError(KTDeviceChannelError::Domain::Closed, 0, QStringLiteral("the channel is not connected"));
}

}  // namespace

std::shared_ptr<KTDeviceChannel> KTDeviceChannel::create(KTDeviceChannelDelegate* delegate)
{
    // The constructor is private, so callers must go through here; handlers call shared_from_this,
    // which needs the channel to be owned by a shared_ptr.
    return std::shared_ptr<KTDeviceChannel>(new KTDeviceChannel(delegate));
}

// The decoder is a member, so its callbacks capturing this cannot outlive the channel.
KTDeviceChannel::KTDeviceChannel(KTDeviceChannelDelegate* delegate)
    : delegate_(delegate),
      decoder_([this](const KTDeviceFrameHeader& header) { return acceptHeader(header); },
               [this](const KTDeviceFrameHeader& header, std::span<const std::uint8_t> payload) { deliverFrame(header, payload); })
{
}

KTDeviceChannel::~KTDeviceChannel()
{
    // Cleared first so nothing from here on reaches the delegate; no didEnd is reported from the
    // destructor.
    delegate_ = nullptr;
    if (state_ == State::Connected)
        state_ = State::Ended;
    // Whoever waits for a send learns that it will not complete.
    for (PendingSend& pending : pendingSends_) {
        // The task captures only the completion, not the channel, so it can run after the channel
        // is gone.
        KTDispatch::async([completion = std::move(pending.completion)] { completion(closedError()); });
    }
    pendingSends_.clear();
    // Also deletes or defers deletion of the socket depending on whether a socket handler is on
    // the stack.
    releaseDevice();
}

std::uint32_t KTDeviceChannel::nextTag()
{
    // The counter orders no other memory, so relaxed ordering is used; only distinct values
    // matter.
    return tagCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

QUuid KTDeviceChannel::uuid() const
{
    // Created on the first read and kept; mutable lets the const getter fill it.
    if (!uuid_)
        uuid_ = QUuid::createUuid();
    return *uuid_;
}

QString KTDeviceChannel::description() const
{
    // E.g. info "x", device 5, connected gives "<channel x device #5 connected>"; without a device
    // id it says loop-back.
    const QString kind = deviceID_ ? QStringLiteral("device #%1").arg(*deviceID_) : QStringLiteral("loop-back");
    return QStringLiteral("<channel %1 %2%3>")
        .arg(ktUserInfo_, kind, isConnected() ? QStringLiteral(" connected") : QString());
}

void KTDeviceChannel::connectToDevice(const std::shared_ptr<KTUsbMuxHub>& hub, std::uint32_t deviceID, std::uint16_t port,
                                      KTSerialQueue& queue, ConnectCompletion completion)
{
    // A channel connects once: no path leads back to Idle.
    Q_ASSERT(state_ == State::Idle && hub);
    state_ = State::Connecting;
    connectCompletion_ = std::move(completion);
    // A weak pointer lets the channel die while the blocking request runs; then lock fails and the
    // holder closes the descriptor.
    std::weak_ptr<KTDeviceChannel> weakSelf = weak_from_this();
    // The hub is captured by shared_ptr so it stays alive for the blocking call on the queue.
    queue.async([hub, deviceID, port, weakSelf] {
        KTUsbMuxConnectResult result = hub->connectToDevice(deviceID, port);
        auto holder = std::make_shared<DescriptorHolder>(result.descriptor);
        // The holder is shared into the main-thread task so the descriptor is closed even if that
        // task never adopts it.
        KTDispatch::async([weakSelf, holder, error = std::move(result.error)] {
            if (auto self = weakSelf.lock())
                self->finishDeviceConnect(holder->release(), error);
        });
    });
}

void KTDeviceChannel::finishDeviceConnect(int descriptor, const std::optional<KTDeviceChannelError>& error)
{
    // close() moved the channel to Failed and already reported, so the late descriptor is just
    // closed.
    if (state_ != State::Connecting) {
        // Closed while the request was under way.
        if (descriptor >= 0)
            ::close(descriptor);
        return;
    }
    // Taken out of the member so the completion runs at most once.
    ConnectCompletion completion = std::exchange(connectCompletion_, {});
    // A negative descriptor without an error is reported as usbmuxd error 0 "no stream".
    if (error || descriptor < 0) {
        state_ = State::Failed;
        if (completion)
            completion(error ? *error : channelError(KTDeviceChannelError::Domain::UsbMux, 0, QStringLiteral("no stream")));
        return;
    }
    auto* socket = new QLocalSocket;
    // The socket did not take the descriptor, so it is closed by hand here.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        state_ = State::Failed;
        if (completion)
            completion(channelError(KTDeviceChannelError::Domain::Socket, static_cast<int>(QLocalSocket::UnknownSocketError),
                                    QStringLiteral("cannot take over the usbmuxd stream")));
        return;
    }
    // Connected is set before beginReading so its queued read is not refused by readChunk.
    device_ = socket;
    state_ = State::Connected;
    beginReading(socket);
    // Runs after beginReading, so the read it may have queued runs after the completion and the
    // delegate hears of the connection before any frame.
    if (completion)
        completion(std::nullopt);
}

void KTDeviceChannel::connectToIPv4(const QHostAddress& address, std::uint16_t port, ConnectCompletion completion)
{
    Q_ASSERT(state_ == State::Idle);
    state_ = State::Connecting;
    connectCompletion_ = std::move(completion);
    auto* socket = new QTcpSocket;
    // Set at once so close() during Connecting can abort this socket.
    device_ = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        SocketCallbackScope scope;
        // Holds the channel alive through the handler even if the completion drops the last
        // outside reference.
        auto self = shared_from_this();
        // Ignored unless the channel is still waiting for this connection.
        if (state_ != State::Connecting)
            return;
        // The peer's address text, a colon and its port.
        peerAddressName_ = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        state_ = State::Connected;
        beginReading(socket);
        if (ConnectCompletion done = std::exchange(connectCompletion_, {}))
            done(std::nullopt);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError code) {
        SocketCallbackScope scope;
        auto self = shared_from_this();
        if (state_ == State::Connecting) {
            state_ = State::Failed;
            // The error text is read before releaseDevice aborts the socket.
            const auto error = channelError(KTDeviceChannelError::Domain::Socket, static_cast<int>(code), socket->errorString());
            // Inside a handler, so the socket is handed to deleteLater rather than deleted.
            releaseDevice();
            if (ConnectCompletion done = std::exchange(connectCompletion_, {}))
                done(error);
            return;
        }
        // After connecting, a remote close counts as a peer close, so frames already buffered are
        // still delivered.
        onSocketError(static_cast<int>(code), socket->errorString(), code == QAbstractSocket::RemoteHostClosedError);
    });
    // Returns at once; the outcome arrives through the two handlers above.
    socket->connectToHost(address, port);
}

void KTDeviceChannel::beginReading(QIODevice* device)
{
    // Sized once per channel; every read reuses it.
    readBuffer_.resize(kReadChunk);
    // The socket takes no more from the kernel than one turn reads, so a fast sender is held back
    // by TCP rather than by our memory.
    if (auto* local = qobject_cast<QLocalSocket*>(device))
        local->setReadBufferSize(kReadChunk);
    else if (auto* tcp = qobject_cast<QAbstractSocket*>(device))
        tcp->setReadBufferSize(kReadChunk);
    connect(device, &QIODevice::readyRead, this, [this] {
        SocketCallbackScope scope;
        auto self = shared_from_this();
        readAvailable();
    });
    connect(device, &QIODevice::bytesWritten, this, [this](qint64 count) {
        SocketCallbackScope scope;
        auto self = shared_from_this();
        onBytesWritten(count);
    });
    // A TCP socket already has its error handler from connectToIPv4, so only its disconnected
    // signal is added below.
    if (auto* local = qobject_cast<QLocalSocket*>(device)) {
        connect(local, &QLocalSocket::disconnected, this, [this] {
            SocketCallbackScope scope;
            auto self = shared_from_this();
            onPeerClosed();
        });
        connect(local, &QLocalSocket::errorOccurred, this, [this, local](QLocalSocket::LocalSocketError code) {
            SocketCallbackScope scope;
            auto self = shared_from_this();
            onSocketError(static_cast<int>(code), local->errorString(), code == QLocalSocket::PeerClosedError);
        });
    } else if (auto* tcp = qobject_cast<QTcpSocket*>(device)) {
        connect(tcp, &QTcpSocket::disconnected, this, [this] {
            SocketCallbackScope scope;
            auto self = shared_from_this();
            onPeerClosed();
        });
    }
    // Bytes buffered before the handlers were connected raise no new readyRead, so a read is
    // queued instead of run inside the caller.
    if (device->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, [this] { readAvailable(); }, Qt::QueuedConnection);
}

void KTDeviceChannel::readAvailable()
{
    // Cleared first so this call may queue the next read.
    readQueued_ = false;
    // A delegate that runs a nested event loop must not re-enter the decoder; the outer call
    // queues the next read when bytes are left.
    if (reading_)
        return;
    const std::optional<qint64> count = readChunk();
    // One chunk per turn: frames already handed on (and the notifications they queued) are dealt
    // with before more is read, and what the socket still holds stays in the kernel, so TCP slows
    // the sender down. A full chunk may have left bytes the socket has not reported yet.
    if (count && state_ == State::Connected && device_ && !readQueued_ &&
        (device_->bytesAvailable() > 0 || *count == static_cast<qint64>(readBuffer_.size()))) {
        // Keeps readyRead and this path from piling up several queued reads.
        readQueued_ = true;
        QMetaObject::invokeMethod(this, [this] {
            auto self = shared_from_this();
            readAvailable();
        }, Qt::QueuedConnection);
    }
}

std::optional<qint64> KTDeviceChannel::readChunk()
{
    // Refuses re-entry from a delegate's nested event loop and any read once the channel stopped.
    if (reading_ || state_ != State::Connected || !device_)
        return std::nullopt;
    reading_ = true;
    std::optional<KTDeviceChannelError> failure;
    bool ended = false;
    // read gives -1 on error and 0 when nothing is buffered; neither is fed.
    const qint64 count = device_->read(reinterpret_cast<char*>(readBuffer_.data()), static_cast<qint64>(readBuffer_.size()));
    const auto status = count > 0 ? decoder_.feed(std::span<const std::uint8_t>(readBuffer_.data(), static_cast<std::size_t>(count)))
                                  : KTDeviceFrameDecoder::Status::NeedMore;
    // Used only to word the error messages below.
    const KTDeviceFrameHeader& header = decoder_.lastHeader();
    switch (status) {
    case KTDeviceFrameDecoder::Status::EndOfStream:
        ended = true;
        break;
    case KTDeviceFrameDecoder::Status::BadVersion:
        ended = true;
        failure = channelError(KTDeviceChannelError::Domain::Frame, static_cast<int>(status),
                               QStringLiteral("frame header of version %1").arg(header.version));
        break;
    case KTDeviceFrameDecoder::Status::PayloadTooLarge:
        ended = true;
        failure = channelError(KTDeviceChannelError::Domain::Frame, static_cast<int>(status),
                               QStringLiteral("frame of type %1 announces %2 bytes, more than the %3 allowed")
                                   .arg(header.type)
                                   .arg(header.payloadSize)
                                   .arg(KTDeviceFrameDecoder::maxPayloadForType(header.type)));
        break;
    // Halted means endWith ran inside a decoder callback; the channel has already ended, so
    // nothing is done here.
    case KTDeviceFrameDecoder::Status::Halted:
    case KTDeviceFrameDecoder::Status::NeedMore:
        break;
    }
    // Cleared before endWith; endWith does nothing when a callback already ended the channel.
    reading_ = false;
    if (ended)
        endWith(failure);
    // Nothing is returned once nothing was read or the stream stopped, which ends the loop in
    // onPeerClosed.
    if (count <= 0 || status != KTDeviceFrameDecoder::Status::NeedMore)
        return std::nullopt;
    return count;
}

bool KTDeviceChannel::acceptHeader(const KTDeviceFrameHeader& header)
{
    // Without a delegate a frame is accepted and then dropped by deliverFrame.
    if (!delegate_)
        return true;
    // The destructor clears delegate_, so shared_from_this is never reached while the channel is
    // being destroyed.
    return delegate_->shouldAcceptFrame(shared_from_this(), header.type, header.tag, header.payloadSize);
}

void KTDeviceChannel::deliverFrame(const KTDeviceFrameHeader& header, std::span<const std::uint8_t> payload)
{
    if (delegate_)
        delegate_->didReceiveFrame(shared_from_this(), header.type, header.tag, payload);
}

void KTDeviceChannel::sendFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload, SendCompletion completion)
{
    // Failures reach the completion through a queued task, never from inside sendFrame; each
    // failing path calls this once and returns.
    const auto fail = [&completion](const KTDeviceChannelError& error) {
        if (completion)
            KTDispatch::async([completion = std::move(completion), error] { completion(error); });
    };
    if (state_ != State::Connected || !device_) {
        fail(closedError());
        return;
    }
    // The header stores the payload size in 32 bits.
    if (static_cast<std::uint64_t>(payload.size()) > std::numeric_limits<std::uint32_t>::max()) {
        fail(channelError(KTDeviceChannelError::Domain::Frame, 0, QStringLiteral("payload too large for a frame")));
        return;
    }
    KTDeviceFrameHeader header;
    header.type = type;
    header.tag = tag;
    header.payloadSize = static_cast<std::uint32_t>(payload.size());
    const auto headerBytes = header.encode();
    // write only queues bytes in the socket; bytesWritten later reports what reached the operating
    // system.
    const qint64 wroteHeader = device_->write(reinterpret_cast<const char*>(headerBytes.data()), static_cast<qint64>(headerBytes.size()));
    const qint64 wrotePayload = payload.isEmpty() ? 0 : device_->write(payload);
    if (wroteHeader < 0 || wrotePayload < 0) {
        fail(channelError(KTDeviceChannelError::Domain::Socket, 0, device_->errorString()));
        return;
    }
    // Each frame's end offset in the outgoing stream: e.g. 300 bytes queued before and 120 now
    // gives 420, and its completion runs once bytesWritten_ reaches 420.
    bytesQueued_ += static_cast<std::uint64_t>(wroteHeader + wrotePayload);
    if (completion)
        pendingSends_.push_back({bytesQueued_, std::move(completion)});
    // Recorded for every frame, with or without a completion, for the backlog check.
    unsentFrameEnds_.push_back(bytesQueued_);
    // Bytes queued behind the end of the oldest unfinished frame; a single large frame alone gives
    // 0, so only frames waiting behind it count.
    const std::uint64_t behindHead = bytesQueued_ - unsentFrameEnds_.front();
    if (behindHead > KTInputLimits::kMaxUnsentBytes) {
        endWith(channelError(KTDeviceChannelError::Domain::Socket, 0,
                             QStringLiteral("the peer does not read: %1 bytes wait behind the frame being written")
                                 .arg(behindHead)));
    }
}

void KTDeviceChannel::onBytesWritten(qint64 count)
{
    // Running total of bytes the socket reports written, compared against the end offsets.
    bytesWritten_ += static_cast<std::uint64_t>(count);
    while (!unsentFrameEnds_.empty() && unsentFrameEnds_.front() <= bytesWritten_)
        unsentFrameEnds_.pop_front();
    // A completion that ends the channel stops the loop; endWith then fails the rest.
    while (state_ == State::Connected && !pendingSends_.empty() && pendingSends_.front().endOffset <= bytesWritten_) {
        // Moved out and popped before the call so a completion that sends or closes sees a
        // consistent queue.
        SendCompletion completion = std::move(pendingSends_.front().completion);
        pendingSends_.pop_front();
        completion(std::nullopt);
    }
}

void KTDeviceChannel::onPeerClosed()
{
    // Frames that arrived before the peer closed are still delivered: the socket holds at most its
    // read buffer's worth by now.
    while (readChunk()) {
    }
    endWith(std::nullopt);
}

void KTDeviceChannel::onSocketError(int code, const QString& message, bool peerClosed)
{
    if (peerClosed) {
        onPeerClosed();
        return;
    }
    endWith(channelError(KTDeviceChannelError::Domain::Socket, code, message));
}

// Connected: ends through endWith, which reports didEnd. Connecting: fails the connect completion
// without didEnd. Any other state: nothing.
void KTDeviceChannel::close()
{
    if (state_ == State::Connected) {
        endWith(std::nullopt);
        return;
    }
    if (state_ == State::Connecting) {
        state_ = State::Failed;
        // For a usbmuxd connect still on the queue, finishDeviceConnect later sees Failed and
        // closes the descriptor.
        releaseDevice();
        if (ConnectCompletion done = std::exchange(connectCompletion_, {}))
            KTDispatch::async([done = std::move(done)] { done(closedError()); });
    }
}

void KTDeviceChannel::endWith(const std::optional<KTDeviceChannelError>& error)
{
    // Only a connected channel ends, so each end is handled once.
    if (state_ != State::Connected)
        return;
    state_ = State::Ended;
    // Stops the decoder so an end inside a frame callback delivers no more frames from the same
    // chunk.
    decoder_.halt();
    // Taken out of the member so the list is empty before any completion runs.
    std::deque<PendingSend> pending = std::exchange(pendingSends_, {});
    for (PendingSend& send : pending) {
        KTDispatch::async([completion = std::move(send.completion)] { completion(closedError()); });
    }
    releaseDevice();
    // Reported from a queued task so the delegate never gets didEnd inside sendFrame, close or its
    // own callback.
    KTDispatch::async(this, [this, error] {
        if (delegate_)
            delegate_->didEnd(shared_from_this(), error);
    });
}

void KTDeviceChannel::releaseDevice()
{
    // The QPointer is already null if the socket was deleted elsewhere.
    QIODevice* device = device_.data();
    device_.clear();
    if (!device)
        return;
    // Drops every connection from the socket to the channel, so signals raised by abort reach no
    // handler.
    device->disconnect(this);
    if (auto* local = qobject_cast<QLocalSocket*>(device))
        local->abort();
    else if (auto* tcp = qobject_cast<QAbstractSocket*>(device))
        tcp->abort();
    // A socket still emitting must not be deleted, so deletion is deferred inside a handler.
    if (socketCallbackDepth > 0)
        device->deleteLater();
    else
        delete device;
}
