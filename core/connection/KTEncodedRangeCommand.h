#pragma once
// The real-time packet of control positions, 2 + 3 × N bytes:
//   byte 0      bits 2-0 command type (the encoder writes 1), bits 7-3 zero
//   byte 1      N, the number of values
//   per value   A = data wrapper ID bits 9-2
//               B = position bit 8 << 7 | axis << 4 | state << 2 | data wrapper ID bits 1-0
//               C = position bits 7-0
// The position P (0 to 511) stands for P / 511.
//
// Decoding runs for every finger movement: it reads from a byte view, never past its end, decodes
// whole values only, and allocates nothing beyond the list it fills (decodeData() reuses it;
// forEachRangeValue() hands each value to a callback and allocates nothing). It does no logging:
// the caller decides what a truncated packet is worth.

#include "KTEncodedRangeValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class KTEncodedRangeCommand {
public:
    enum class DecodeStatus {
        complete,   // every announced value was there (bytes after the last one are ignored)
        truncated,  // the packet ended before its announced count; the whole values before that were decoded
        noHeader,   // fewer than two bytes: no command type, no values
    };

    static constexpr std::size_t kHeaderSize = 2;
    static constexpr std::size_t kValueSize = 3;
    // The most values one packet is written with.
    static constexpr std::size_t kMaxEncodedValues = 16;
    // The position scale on the wire: P / 511.
    static constexpr double kPositionScale = 511.0;

    // An empty list, command type 0.
    KTEncodedRangeCommand() = default;
    // initWithData: a command decoded from a packet (see decodeData()).
    explicit KTEncodedRangeCommand(std::span<const std::uint8_t> data) { decodeData(data); }
    explicit KTEncodedRangeCommand(QByteArrayView data) { decodeData(data); }

    // A copy of the given values; the command type stays 0.
    static KTEncodedRangeCommand rangeCommandWithRangeValues(const QList<KTEncodedRangeValue>& rangeValues);

    std::uint8_t commandType() const { return commandType_; }
    void setCommandType(std::uint8_t commandType) { commandType_ = commandType; }
    const QList<KTEncodedRangeValue>& rangeValues() const { return rangeValues_; }
    QList<KTEncodedRangeValue>& rangeValues() { return rangeValues_; }

    // The packet, written with command type 1 whatever commandType() holds; nothing (and a log line)
    // for no values or more than 16. Data wrapper ID bits above bit 9 are lost; axis numbers above 7
    // are written as 7; positions outside 0 to 1 are written as the nearer end, and a NaN as 0.
    std::optional<QByteArray> data() const;

    // Replaces this command's type and values with the packet's, keeping the list's storage so a
    // command reused for every packet stops allocating once it has held the largest one.
    DecodeStatus decodeData(std::span<const std::uint8_t> packet);
    DecodeStatus decodeData(QByteArrayView packet)
    {
        return decodeData(std::span(reinterpret_cast<const std::uint8_t*>(packet.data()),
                                    static_cast<std::size_t>(packet.size())));
    }

    // The packet's command type (byte 0, low 3 bits); 0 for a packet without a header.
    static std::uint8_t commandTypeOfPacket(std::span<const std::uint8_t> packet)
    {
        return packet.size() < kHeaderSize ? 0 : packet[0] & 0x07;
    }

    // The whole values the packet holds: its announced count, or fewer when it is cut short.
    static std::size_t wholeValueCount(std::span<const std::uint8_t> packet)
    {
        if (packet.size() < kHeaderSize)
            return 0;
        return std::min<std::size_t>(packet[1], (packet.size() - kHeaderSize) / kValueSize);
    }

    // Calls callback(const KTEncodedRangeValue&) for each whole value, in packet order.
    template <class Callback>
    static DecodeStatus forEachRangeValue(std::span<const std::uint8_t> packet, Callback&& callback)
    {
        if (packet.size() < kHeaderSize)
            return DecodeStatus::noHeader;
        const std::size_t announced = packet[1];
        const std::size_t whole = wholeValueCount(packet);
        for (std::size_t k = 0; k < whole; ++k) {
            const std::size_t offset = kHeaderSize + kValueSize * k;
            callback(decodeValue(packet[offset], packet[offset + 1], packet[offset + 2]));
        }
        return whole < announced ? DecodeStatus::truncated : DecodeStatus::complete;
    }

    QString description() const;

private:
    static KTEncodedRangeValue decodeValue(std::uint8_t a, std::uint8_t b, std::uint8_t c)
    {
        const unsigned position = c + 256u * (b >> 7);
        return {static_cast<std::uint64_t>(a) << 2 | (b & 0x03u), static_cast<std::uint8_t>((b >> 4) & 0x07),
                position / kPositionScale, static_cast<std::uint8_t>((b >> 2) & 0x03)};
    }

    std::uint8_t commandType_ = 0;
    QList<KTEncodedRangeValue> rangeValues_;
};
