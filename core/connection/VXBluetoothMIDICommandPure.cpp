/*
 * Converts a three-byte MIDI message between its real status byte and its wire form. Only the
 * status byte is shifted by 0x80, with uint8 wraparound; the data bytes pass unchanged both ways.
 */
#include "VXBluetoothMIDICommandPure.h"

namespace {
// Added to the wire byte to get the status byte, subtracted to go the other way (modulo 256).
constexpr std::uint8_t kStatusOffset = 0x80;
}  // namespace

VXBluetoothMIDICommandPure VXBluetoothMIDICommandPure::MIDICommandWithStatus(std::uint8_t status, std::uint8_t data1,
                                                                             std::uint8_t data2)
{
    VXBluetoothMIDICommandPure command;
    command.status_ = status;
    command.data1_ = data1;
    command.data2_ = data2;
    return command;
}

std::optional<VXBluetoothMIDICommandPure> VXBluetoothMIDICommandPure::commandWithData(std::span<const std::uint8_t> data)
{
    if (data.size() < kWireSize)
        return std::nullopt;
    // Wire 0x10 + 0x80 gives status 0x90, and wire 0x90 wraps round to status 0x10.
    return MIDICommandWithStatus(static_cast<std::uint8_t>(data[0] + kStatusOffset), data[1], data[2]);
}

QByteArray VXBluetoothMIDICommandPure::data() const
{
    // The subtraction wraps as well: status 0x90 goes out as 0x10, and status 0x10 goes out as
    // 0x90.
    const char bytes[kWireSize] = {static_cast<char>(static_cast<std::uint8_t>(status_ - kStatusOffset)),
                                   static_cast<char>(data1_), static_cast<char>(data2_)};
    return QByteArray(bytes, kWireSize);
}
