/*
 * Feeds every byte the stream delivers into a frame decoder, whose callback stores each whole
 * frame with its type, tag and payload, while writes go straight to the stream. Reads happen on
 * readyRead, once at construction, and one last time on disconnection before the peer counts as
 * closed.
 */
#include "FramePeer.h"

#include <QAbstractSocket>
#include <QLocalSocket>

namespace velmora::test {

FramePeer::FramePeer(std::unique_ptr<QIODevice> device)
    : device_(std::move(device)),
      decoder_(nullptr, [this](const KTDeviceFrameHeader& header, std::span<const std::uint8_t> payload) {
          frames_.append({header.type, header.tag,
                          QByteArray(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()))});
      })
{
    connect(device_.get(), &QIODevice::readyRead, this, &FramePeer::readAvailable);
    // Only these two socket kinds report a disconnection, so over any other device closed_ stays
    // false.
    if (auto* local = qobject_cast<QLocalSocket*>(device_.get()))
        connect(local, &QLocalSocket::disconnected, this, [this] { readAvailable(); closed_ = true; });
    else if (auto* tcp = qobject_cast<QAbstractSocket*>(device_.get()))
        connect(tcp, &QAbstractSocket::disconnected, this, [this] { readAvailable(); closed_ = true; });
    // Picks up bytes that arrived before readyRead was connected.
    readAvailable();
}

FramePeer::~FramePeer()
{
    // The owned device outlives this body, so its signals are cut first to keep a late
    // disconnected from calling into a peer being torn down.
    device_->disconnect(this);
}

void FramePeer::sendFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload)
{
    sendRaw(encodeFrame(type, tag, payload));
}

void FramePeer::sendRaw(const QByteArray& bytes)
{
    device_->write(bytes);
}

void FramePeer::close()
{
    if (auto* local = qobject_cast<QLocalSocket*>(device_.get()))
        local->disconnectFromServer();
    else if (auto* tcp = qobject_cast<QAbstractSocket*>(device_.get()))
        tcp->disconnectFromHost();
}

QList<ReceivedFrame> FramePeer::framesOfType(std::uint32_t type) const
{
    QList<ReceivedFrame> matching;
    for (const ReceivedFrame& frame : frames_) {
        if (frame.type == type)
            matching.append(frame);
    }
    return matching;
}

void FramePeer::readAvailable()
{
    const QByteArray bytes = device_->readAll();
    decoder_.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                static_cast<std::size_t>(bytes.size())));
}

}  // namespace velmora::test
