/*
 * Decodes one variable-length quantity: read gathers seven bits a byte until a byte without the
 * top bit, and fromBytes keeps the consumed bytes beside the result.
 */
#include "MIDIVariableLengthQuantity.h"

MIDIVariableLengthQuantity::Result MIDIVariableLengthQuantity::read(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    std::int64_t count = 0;
    for (const std::uint8_t byte : bytes) {
        ++count;
        // Bytes 0x81 0x00 give (1 << 7) | 0 = 128, with count 2.
        value = (value << 7) | (byte & 0x7Fu);
        if (!(byte & 0x80u))
            break;
    }
    return {count, value};
}

std::optional<MIDIVariableLengthQuantity> MIDIVariableLengthQuantity::fromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    MIDIVariableLengthQuantity quantity;
    quantity.result_ = read(bytes);
    const auto read = bytes.first(static_cast<std::size_t>(quantity.result_.first));
    quantity.data_.assign(read.begin(), read.end());
    return quantity;
}
