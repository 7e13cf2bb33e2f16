#pragma once
// The legacy range command: control positions of one screen, 3 × N + 2 bytes:
//   byte 0      bits 7-3 screen ID, bits 2-0 command type (written as 0)
//   byte 1      N, the number of values
//   per value   A = component ID
//               B = position bits 9-8 << 6 | axis number (bits 3-0; bits 5-4 are 0)
//               C = position bits 7-0
// The position P stands for P / 511; the writer writes 0 to 511, a reader takes all 10 bits.
// The screen ID travels once, so every value of a command belongs to the same screen.
//
// The reader takes its length from byte 1 and reads no byte past the data's end; it does no
// logging: the caller decides what a short payload is worth. No transport sends or receives these.

#include "KTBluetoothRangeValue.h"
#include "KTWireRecord.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class KTBluetoothRangeCommand {
public:
    static constexpr std::size_t kHeaderSize = 2;
    static constexpr std::size_t kValueSize = 3;
    // The most values one command is written with.
    static constexpr std::size_t kMaxEncodedValues = 16;
    static constexpr double kPositionScale = 511.0;

    // An empty list, command type 0.
    KTBluetoothRangeCommand() = default;

    // A copy of the given values; the command type stays 0.
    static KTBluetoothRangeCommand rangeCommandWithRangeValues(const QList<KTBluetoothRangeValue>& rangeValues);

    // initWithData: the command of a payload; nothing when it is shorter than the 3 × N + 2 bytes
    // its byte 1 announces. N = 0 gives an empty list; bytes after the values are ignored.
    static std::optional<KTBluetoothRangeCommand> commandWithData(std::span<const std::uint8_t> data);
    static std::optional<KTBluetoothRangeCommand> commandWithData(QByteArrayView data)
    {
        return commandWithData(KTWireRecord::bytes(data));
    }

    // The packet, always with command type 0. Nothing, with a log line, for no values or more than
    // 16, and for a screen ID above 31 or values of different screens (they would arrive addressed
    // to another screen). Axis numbers above 15 are written as 15; positions outside 0 to 1 as the
    // nearer end, and a NaN as 0.
    std::optional<QByteArray> data() const;

    std::uint8_t commandType() const { return commandType_; }
    void setCommandType(std::uint8_t commandType) { commandType_ = commandType; }
    const QList<KTBluetoothRangeValue>& rangeValues() const { return rangeValues_; }
    QList<KTBluetoothRangeValue>& rangeValues() { return rangeValues_; }

private:
    std::uint8_t commandType_ = 0;
    QList<KTBluetoothRangeValue> rangeValues_;
};
