#pragma once
// Device-channel frames as the client app writes them: a 16-byte header of four big-endian 32-bit
// numbers (version, type, tag, payload size) and the payload. Written here on the client's side, not
// with the framework's own encoder, so a test of the framework's reading does not lean on it.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace velmora::test {

// The frame types a client sends.
enum ClientFrameType : std::uint32_t {
    kClientDescriptionFrame = 100,
    kConfigurationFrame = 104,
    kRawMidiFrame = 106,
    kChangeCommandFrame = 107,
    kRangeFrame = 108,
    kFileFrame = 111,
};

// The frame the framework answers a description with: its own description.
inline constexpr std::uint32_t kCentralDescriptionFrame = 110;

// A whole frame as bytes: header (version 1 unless given) and payload.
QByteArray encodeFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload, std::uint32_t version = 1);

struct DecodedFrame {
    std::uint32_t type = 0;
    std::uint32_t tag = 0;
    QByteArray payload;
};

// Takes every whole frame off the front of what a stream delivered so far, leaving the start of an
// unfinished one in buffer for the next bytes.
QList<DecodedFrame> takeFrames(QByteArray& buffer);

}  // namespace velmora::test
