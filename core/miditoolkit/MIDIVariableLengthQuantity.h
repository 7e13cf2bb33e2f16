#pragma once
// A variable-length quantity of the Standard MIDI File format: seven value bits a byte, the most
// significant group first, the top bit set on every byte but the last.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class MIDIVariableLengthQuantity {
public:
    // (bytes read, value)
    using Result = std::pair<std::int64_t, std::uint32_t>;

    // Reads one quantity from the start of bytes. It has no byte limit: a longer run keeps only the
    // lower 32 bits of its value, and bytes that end with the top bit still set count as complete.
    // Empty bytes give (0, 0).
    static Result read(std::span<const std::uint8_t> bytes);

    // The quantity at the start of bytes; none for empty bytes.
    static std::optional<MIDIVariableLengthQuantity> fromBytes(std::span<const std::uint8_t> bytes);

    // The bytes the quantity was read from.
    const std::vector<std::uint8_t>& data() const { return data_; }
    Result vlqResult() const { return result_; }
    std::int64_t length() const { return result_.first; }
    std::uint32_t quantity() const { return result_.second; }

private:
    std::vector<std::uint8_t> data_;
    Result result_{0, 0};
};
