/*
 * Parses a system-exclusive message from its 0xF0 byte and its variable-length length field, and
 * keeps as many bytes as that field covers.
 */
#include "MIDISysExMessage.h"

#include "MIDIVariableLengthQuantity.h"

#include <algorithm>

std::optional<MIDISysExMessage> MIDISysExMessage::fromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 3 || bytes[0] != 0xF0)
        return std::nullopt;
    const auto [lengthBytes, length] = MIDIVariableLengthQuantity::read(bytes.subspan(1));
    // 64-bit: a length near 4 GiB plus its header must not wrap.
    const std::uint64_t whole = 1u + static_cast<std::uint64_t>(lengthBytes) + length;
    MIDISysExMessage message;
    message.length_ = length;
    // Example: a one-byte length field holding 5 gives whole = 1 + 1 + 5 = 7 bytes; when only 4
    // bytes are given, data keeps those 4.
    const auto kept = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(whole, bytes.size())));
    message.data_.assign(kept.begin(), kept.end());
    return message;
}

QString MIDISysExMessage::description() const
{
    return QStringLiteral("MIDI SysEx message %1 bytes long").arg(length_);
}
