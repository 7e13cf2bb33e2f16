#pragma once
// The 16-byte header in front of every frame on a device channel: four unsigned 32-bit fields in
// network byte order (version, type, tag, payload size), then payload-size bytes of payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Frame types on the wire. Both ends rely on these numbers.
namespace KTDeviceFrameType {
inline constexpr std::uint32_t kEndOfStream = 0;
inline constexpr std::uint32_t kDeviceInfo = 100;     // client description, a property list
inline constexpr std::uint32_t kPing = 102;
inline constexpr std::uint32_t kSyncData = 104;       // configuration
inline constexpr std::uint32_t kPureMIDI = 106;       // raw 3-byte MIDI command
inline constexpr std::uint32_t kChangeData = 107;
inline constexpr std::uint32_t kRangeData = 108;      // control positions, the per-movement frame
inline constexpr std::uint32_t kCentralInfo = 110;    // our description, JSON
inline constexpr std::uint32_t kFileRep = 111;        // file record, JSON
inline constexpr std::uint32_t kTempo = 112;
inline constexpr std::uint32_t kPosition = 113;
}  // namespace KTDeviceFrameType

struct KTDeviceFrameHeader {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint32_t kCurrentVersion = 1;

    std::uint32_t version = kCurrentVersion;
    std::uint32_t type = 0;
    std::uint32_t tag = 0;
    std::uint32_t payloadSize = 0;

    std::array<std::uint8_t, kSize> encode() const;
    static KTDeviceFrameHeader decode(std::span<const std::uint8_t, kSize> bytes);

    friend bool operator==(const KTDeviceFrameHeader&, const KTDeviceFrameHeader&) = default;
};
