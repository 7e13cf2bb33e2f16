/*
 * Writes and reads the compact real-time packet of control positions whose byte layout the header
 * describes. data() packs each value into three bytes after the two-byte header, clamping what
 * does not fit. decodeData() clears the list and refills it through forEachRangeValue(), so the
 * decoding rules live in the header alone.
 */
#include "KTEncodedRangeCommand.h"

#include "KTWireRecord.h"

#include <cmath>

namespace {
// The only command type written; receivers read it from the low three bits of byte 0.
constexpr std::uint8_t kWrittenCommandType = 1;
constexpr std::uint8_t kLargestWireAxis = 7;
}  // namespace

KTEncodedRangeCommand KTEncodedRangeCommand::rangeCommandWithRangeValues(const QList<KTEncodedRangeValue>& rangeValues)
{
    KTEncodedRangeCommand command;
    command.rangeValues_ = rangeValues;
    return command;
}

std::optional<QByteArray> KTEncodedRangeCommand::data() const
{
    const auto count = static_cast<std::size_t>(rangeValues_.size());
    // A count that valueCountFits() rejects against the 16-value maximum yields nothing, and no
    // bytes are written.
    if (!KTWireRecord::valueCountFits(count, kMaxEncodedValues))
        return std::nullopt;

    QByteArray packet(static_cast<qsizetype>(kHeaderSize + kValueSize * count), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<std::uint8_t*>(packet.data());
    bytes[0] = kWrittenCommandType;
    bytes[1] = static_cast<std::uint8_t>(count);
    std::uint8_t* out = bytes + kHeaderSize;
    for (const KTEncodedRangeValue& value : rangeValues_) {
        // A position outside 0 to 1 (or NaN) must not reach the integer conversion, which it would
        // make undefined; the nearer end of the range is what a sender of such a value means.
        const double position = std::isnan(value.rangeValue) ? 0.0 : std::clamp(value.rangeValue, 0.0, 1.0);
        // Truncates rather than rounds: 1.0 becomes 511, while 0.5 becomes 255 and reads back as
        // 255 / 511, about 0.499.
        const auto wirePosition = static_cast<unsigned>(position * kPositionScale);
        const unsigned axis = std::min<unsigned>(value.axisNumber, kLargestWireAxis);
        // Example: wrapper ID 5, axis 2, state 1 and position 1.0 give A = 0x01, B = 0x80 | 0x20 |
        // 0x04 | 0x01 = 0xA5 and C = 0xFF.
        out[0] = static_cast<std::uint8_t>(value.dataWrapperID >> 2);
        out[1] = static_cast<std::uint8_t>((wirePosition >> 8) << 7 | axis << 4 | (value.state & 0x03u) << 2
                                           | (value.dataWrapperID & 0x03u));
        out[2] = static_cast<std::uint8_t>(wirePosition & 0xFF);
        out += kValueSize;
    }
    return packet;
}

KTEncodedRangeCommand::DecodeStatus KTEncodedRangeCommand::decodeData(std::span<const std::uint8_t> packet)
{
    // Set even for a packet without a header, where it becomes 0 and the list is left empty.
    commandType_ = commandTypeOfPacket(packet);
    rangeValues_.clear();
    if (packet.size() > kHeaderSize)
        rangeValues_.reserve(static_cast<qsizetype>(std::min<std::size_t>(packet[1], (packet.size() - kHeaderSize) / kValueSize)));
    return forEachRangeValue(packet, [this](const KTEncodedRangeValue& value) { rangeValues_.append(value); });
}

QString KTEncodedRangeCommand::description() const
{
    QString text = QString::asprintf("<KTEncodedRangeCommand: %p>", static_cast<const void*>(this));
    text += QStringLiteral("\nKTEncodedRangeValue:\n");
    text += QString::asprintf("commandType:%i", int(commandType_));
    for (const KTEncodedRangeValue& value : rangeValues_)
        text += value.description() + QLatin1Char('\n');
    return text;
}
