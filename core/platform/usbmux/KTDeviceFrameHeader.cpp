/*
 * Converts a frame header to and from its 16 wire bytes. encode writes version, type, tag and
 * payload size as big-endian 32-bit words at offsets 0, 4, 8 and 12, and decode reads them back
 * from the same offsets, so decode(encode()) gives back an equal header.
 */
#include "KTDeviceFrameHeader.h"

namespace {

// Most significant byte first: 108 (0x0000006C) is written as 00 00 00 6C.
void putBigEndian(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t getBigEndian(const std::uint8_t* in)
{
    // Each byte is widened to 32 bits before its shift, so the shift by 24 cannot run into the
    // sign bit of a promoted int.
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
}

}  // namespace

std::array<std::uint8_t, KTDeviceFrameHeader::kSize> KTDeviceFrameHeader::encode() const
{
    std::array<std::uint8_t, kSize> bytes{};
    putBigEndian(bytes.data(), version);
    putBigEndian(bytes.data() + 4, type);
    putBigEndian(bytes.data() + 8, tag);
    putBigEndian(bytes.data() + 12, payloadSize);
    return bytes;
}

// The fixed-extent span makes the caller hand over exactly 16 bytes. No field is checked here, so
// any version or payload size comes back as sent.
KTDeviceFrameHeader KTDeviceFrameHeader::decode(std::span<const std::uint8_t, kSize> bytes)
{
    KTDeviceFrameHeader header;
    header.version = getBigEndian(bytes.data());
    header.type = getBigEndian(bytes.data() + 4);
    header.tag = getBigEndian(bytes.data() + 8);
    header.payloadSize = getBigEndian(bytes.data() + 12);
    return header;
}
