#pragma once
// The status bytes of the MIDI 1.0 channel messages as the wire has them, on channel 0: the low
// four bits carry the channel.

#include <cstdint>

namespace KTMIDIStatusBytes {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kPolyPressure = 0xA0;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kChannelPressure = 0xD0;
constexpr std::uint8_t kPitchBend = 0xE0;

// Whether status begins a channel message (0x80 to 0xEF); system messages follow from 0xF0.
constexpr bool isChannelStatus(std::uint8_t status)
{
    return status >= kNoteOff && status < 0xF0;
}

}  // namespace KTMIDIStatusBytes
