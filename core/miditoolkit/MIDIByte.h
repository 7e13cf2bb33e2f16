#pragma once
// Helpers on single bytes of MIDI data.

#include <QString>

#include <cstdint>
#include <functional>

namespace MIDIByte {

// The two bytes of a 16-bit value.
struct Pair {
    std::uint8_t msb = 0;
    std::uint8_t lsb = 0;

    std::uint16_t uInt16Value() const { return static_cast<std::uint16_t>(msb << 8 | lsb); }
    friend bool operator==(const Pair&, const Pair&) = default;
};

// The lower four bits (a status byte's channel).
inline std::uint8_t lowBit(std::uint8_t byte)
{
    return byte & 0x0F;
}

// The upper four bits (a status byte's kind).
inline std::uint8_t highBit(std::uint8_t byte)
{
    return byte >> 4;
}

// "0x" and two upper-case hexadecimal digits.
QString hex(std::uint8_t byte);

}  // namespace MIDIByte

template <>
struct std::hash<MIDIByte::Pair> {
    std::size_t operator()(const MIDIByte::Pair& pair) const noexcept
    {
        return std::hash<std::uint16_t>()(pair.uInt16Value());
    }
};
