#pragma once
// Conversions between MIDI bytes and numbers or text.

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

class MIDIHelper {
public:
    MIDIHelper() = delete;

    static std::uint32_t convertTo32Bit(std::uint8_t msb, std::uint8_t data1, std::uint8_t data2, std::uint8_t lsb);
    static std::uint16_t convertTo16Bit(std::uint8_t msb, std::uint8_t lsb);
    // Every byte in decimal, run together: [1, 2, 255] gives "12255".
    static QString convertToString(std::span<const std::uint8_t> bytes);
    // The bytes as UTF-8 text; none when they are not valid UTF-8.
    static std::optional<QString> convertToASCII(std::span<const std::uint8_t> bytes);
};
