/*
 * Reads and writes the legacy range command packet laid out in the header. commandWithData checks
 * the length announced by byte 1 before it touches any value, then splits the bytes back into
 * values. data() checks the list first, then packs the values of the one screen. It clamps each
 * axis and position into its bit field.
 */
#include "KTBluetoothRangeCommand.h"

#include "KTLog.h"

#include <algorithm>
#include <cmath>

KTBluetoothRangeCommand KTBluetoothRangeCommand::rangeCommandWithRangeValues(const QList<KTBluetoothRangeValue>& rangeValues)
{
    KTBluetoothRangeCommand command;
    command.rangeValues_ = rangeValues;
    return command;
}

std::optional<KTBluetoothRangeCommand> KTBluetoothRangeCommand::commandWithData(std::span<const std::uint8_t> data)
{
    // With fewer than the two header bytes, not even the count can be read.
    if (data.size() < kHeaderSize)
        return std::nullopt;
    // Byte 1 gives the value count, so N = 2 needs 2 + 3 × 2 = 8 bytes; 7 gives nothing and 9
    // ignores the last byte.
    const std::size_t count = data[1];
    if (data.size() < kHeaderSize + kValueSize * count)
        return std::nullopt;
    KTBluetoothRangeCommand command;
    // The low three bits are the command type and the top five the screen ID, which every value of
    // the packet shares.
    command.commandType_ = data[0] & 0x07;
    const auto screenID = static_cast<std::uint8_t>(data[0] >> 3);
    command.rangeValues_.reserve(static_cast<qsizetype>(count));
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* value = data.data() + kHeaderSize + kValueSize * k;
        // Bits 7-6 of B are position bits 9-8: B = 0xC3, C = 0xFF gives 3 × 256 + 255 = 1023 (1023
        // / 511, about 2.0) on axis 3.
        const unsigned position = value[2] + 256u * (value[1] >> 6);
        command.rangeValues_.append({screenID, value[0], static_cast<std::uint8_t>(value[1] & 0x0F),
                                     position / kPositionScale});
    }
    return command;
}

std::optional<QByteArray> KTBluetoothRangeCommand::data() const
{
    const auto count = static_cast<std::size_t>(rangeValues_.size());
    // Per the header this turns away an empty list, so first() below always has a value to read.
    if (!KTWireRecord::valueCountFits(count, kMaxEncodedValues))
        return std::nullopt;
    const std::uint8_t screenID = rangeValues_.first().screenID;
    if (screenID > KTBluetoothRangeValue::kMaxScreenID) {
        qCWarning(lcConnection, "error, screen ID %i does not fit a range command (0 to 31)", int(screenID));
        return std::nullopt;
    }
    const bool oneScreen = std::all_of(rangeValues_.begin(), rangeValues_.end(),
                                       [screenID](const KTBluetoothRangeValue& value) { return value.screenID == screenID; });
    if (!oneScreen) {
        qCWarning(lcConnection, "error, the values of a range command must share one screen");
        return std::nullopt;
    }

    QByteArray packet(static_cast<qsizetype>(kHeaderSize + kValueSize * count), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<std::uint8_t*>(packet.data());
    // Only the screen ID is written; the low three bits stay 0 whatever commandType_ holds.
    bytes[0] = static_cast<std::uint8_t>(screenID << 3);
    bytes[1] = static_cast<std::uint8_t>(count);
    std::uint8_t* out = bytes + kHeaderSize;
    for (const KTBluetoothRangeValue& value : rangeValues_) {
        // Outside 0 to 1 (or NaN) the conversion to an integer would be undefined or reach into
        // bits the reader takes for more than a whole position.
        const double position = std::isnan(value.rangeValue) ? 0.0 : std::clamp(value.rangeValue, 0.0, 1.0);
        // The conversion truncates: 0.5 gives 255.5, written as 255; 1.0 gives 511 (0x1FF), so B =
        // 0x40 | axis and C = 0xFF.
        const auto wirePosition = static_cast<unsigned>(position * kPositionScale);
        const unsigned axis = std::min(value.axisNumber, KTBluetoothRangeValue::kMaxAxisNumber);
        out[0] = value.componentID;
        // Position bits 9-8 go to bits 7-6 and the axis to bits 3-0; with the axis capped at 15,
        // bits 5-4 stay 0.
        out[1] = static_cast<std::uint8_t>((wirePosition >> 8) << 6 | axis);
        out[2] = static_cast<std::uint8_t>(wirePosition & 0xFF);
        out += kValueSize;
    }
    return packet;
}
