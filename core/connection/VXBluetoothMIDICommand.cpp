/*
 * Packs and unpacks the legacy MIDI command. commandWithData reads N from byte 0 and walks the N
 * component IDs and the N value bytes, splitting bit 7 of each value byte into the second-value
 * flag. data() first checks that every value fits the wire's field widths, then lays out the same
 * 2 × N + 1 bytes with one shared screen ID.
 */
#include "VXBluetoothMIDICommand.h"

#include "KTLog.h"

VXBluetoothMIDICommand VXBluetoothMIDICommand::MIDICommandWithMIDIValues(const QList<VXBluetoothMIDIValue>& midiValues)
{
    VXBluetoothMIDICommand command;
    command.midiValues_ = midiValues;
    return command;
}

std::optional<VXBluetoothMIDICommand> VXBluetoothMIDICommand::commandWithData(std::span<const std::uint8_t> data)
{
    if (data.empty())
        return std::nullopt;
    // Bits 7-6 hold N − 1, so N runs from 1 to 4. Byte 0 = 0x85 gives 2 + 1 = 3 values and needs 7
    // bytes.
    const std::size_t count = (data[0] >> 6) + 1u;
    if (data.size() < 2 * count + 1)
        return std::nullopt;
    VXBluetoothMIDICommand command;
    // The type is bits 2-0 and the screen ID is bits 5-3, one for all values. For 0x85 the type is
    // 5 and the screen is (0x85 >> 3) & 7 = 0.
    command.commandType_ = data[0] & 0x07;
    const auto screenID = static_cast<std::uint8_t>((data[0] >> 3) & 0x07);
    command.midiValues_.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        // Value bytes follow the N component IDs. For N = 3, component i sits at 1 + i and its
        // value byte at 4 + i.
        const std::uint8_t raw = data[1 + count + i];
        command.midiValues_.append({screenID, data[1 + i], static_cast<std::uint8_t>(raw & 0x7F), (raw & 0x80) != 0});
    }
    return command;
}

std::optional<QByteArray> VXBluetoothMIDICommand::data() const
{
    const auto count = static_cast<std::size_t>(midiValues_.size());
    // This check must run before first() on the next lines, which needs at least one value.
    if (!KTWireRecord::valueCountFits(count, kMaxValues))
        return std::nullopt;
    // A field too wide for its bits would arrive as another screen or as a second value: refused
    // rather than sent somewhere else.
    const std::uint8_t screenID = midiValues_.first().screenID;
    if (screenID > VXBluetoothMIDIValue::kMaxScreenID) {
        qCWarning(lcConnection, "error, screen ID %i does not fit a MIDI command (0 to 7)", int(screenID));
        return std::nullopt;
    }
    for (const VXBluetoothMIDIValue& value : midiValues_) {
        if (value.screenID != screenID) {
            qCWarning(lcConnection, "error, the values of a MIDI command must share one screen (%i and %i)",
                      int(screenID), int(value.screenID));
            return std::nullopt;
        }
        if (value.midiValue1 > VXBluetoothMIDIValue::kMaxMIDIValue) {
            qCWarning(lcConnection, "error, MIDI value %i does not fit a MIDI command (0 to 127)", int(value.midiValue1));
            return std::nullopt;
        }
    }

    QByteArray packet(static_cast<qsizetype>(2 * count + 1), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<std::uint8_t*>(packet.data());
    // The type bits are always written as 0, whatever commandType_ holds. Two values on screen 3
    // give (1 << 6) | (3 << 3) = 0x40 | 0x18 = 0x58.
    bytes[0] = static_cast<std::uint8_t>((count - 1) << 6 | screenID << 3);
    for (std::size_t i = 0; i < count; ++i) {
        const VXBluetoothMIDIValue& value = midiValues_[static_cast<qsizetype>(i)];
        bytes[1 + i] = value.componentID;
        // Bit 7 here is only ever the second-value flag, because midiValue1 was limited to 127
        // above.
        bytes[1 + count + i] = value.rawMidiValue();
    }
    return packet;
}
