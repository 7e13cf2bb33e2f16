#pragma once
// The client's end of a device channel in tests: writes frames and keeps every frame it reads.
// Works over the far end of a fake usbmuxd stream (QLocalSocket) or an accepted TCP connection.

#include "KTDeviceFrameDecoder.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>

namespace velmora::test {

struct ReceivedFrame {
    std::uint32_t type = 0;
    std::uint32_t tag = 0;
    QByteArray payload;
};

// A whole frame as bytes: header (version 1 unless given) and payload.
QByteArray encodeFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload, std::uint32_t version = 1);

class FramePeer : public QObject {
    Q_OBJECT
public:
    explicit FramePeer(std::unique_ptr<QIODevice> device);
    ~FramePeer() override;

    void sendFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload = {});
    void sendRaw(const QByteArray& bytes);
    void close();

    // The stream the frames travel on.
    QIODevice& device() const { return *device_; }
    const QList<ReceivedFrame>& frames() const { return frames_; }
    QList<ReceivedFrame> framesOfType(std::uint32_t type) const;
    // The other side closed the stream.
    bool isClosed() const { return closed_; }

private:
    void readAvailable();

    std::unique_ptr<QIODevice> device_;
    KTDeviceFrameDecoder decoder_;
    QList<ReceivedFrame> frames_;
    bool closed_ = false;
};

}  // namespace velmora::test
