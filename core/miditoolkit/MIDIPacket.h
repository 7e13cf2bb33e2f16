#pragma once
// One packet of MIDI input: the bytes of one or more messages that arrived together, with the host
// time they arrived at. Holds at most 256 bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

class MIDIPacketIterator;

struct MIDIPacket {
    static constexpr std::size_t kCapacity = 256;

    std::uint64_t timeStamp = 0;
    // Bytes in use; a length past the capacity counts as the capacity.
    std::uint16_t length = 0;
    std::array<std::uint8_t, kCapacity> data{};

    // A packet of the first 256 of bytes.
    static MIDIPacket make(std::uint64_t timeStamp, std::span<const std::uint8_t> bytes)
    {
        MIDIPacket packet;
        packet.timeStamp = timeStamp;
        packet.length = static_cast<std::uint16_t>(std::min(bytes.size(), kCapacity));
        std::copy_n(bytes.begin(), packet.length, packet.data.begin());
        return packet;
    }

    std::span<const std::uint8_t> bytes() const
    {
        return std::span(data).first(std::min<std::size_t>(length, kCapacity));
    }
};
