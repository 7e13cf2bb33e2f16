#pragma once
// Device-channel frames as the client app writes them: a 16-byte header of four big-endian 32-bit
// numbers (version, type, tag, payload size) and the payload. Written here on the client's side, not
// with the framework's own encoder, so a test of the framework's reading does not lean on it.

#include <QByteArray>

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

// A whole frame as bytes: header (version 1 unless given) and payload.
QByteArray encodeFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload, std::uint32_t version = 1);

}  // namespace velmora::test
