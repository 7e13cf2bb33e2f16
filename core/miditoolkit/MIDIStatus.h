#pragma once
// One status byte: a channel message's kind and channel (0x80 to 0xEF), or a system command's byte.

#include "MIDIMessage.h"
#include "MIDIStatusType.h"
#include "MIDISystemCommand.h"

#include <cstdint>
#include <optional>

class MIDIStatus final : public MIDIMessage {
public:
    // Only channel status bytes (0x80 to 0xEF) make a status here.
    static std::optional<MIDIStatus> fromByte(std::uint8_t byte);
    // Channels run 0 to 15; a larger number keeps its lower four bits, so the kind never changes.
    MIDIStatus(MIDIStatusType type, std::uint8_t channel);
    explicit MIDIStatus(MIDISystemCommand command);

    std::uint8_t byte() const { return byte_; }
    void setByte(std::uint8_t byte) { byte_ = byte; }

    // The kind, for a channel status byte.
    std::optional<MIDIStatusType> type() const { return MIDIStatusType::from(byte_); }
    // The lower four bits, for any byte.
    std::uint8_t channel() const { return byte_ & 0x0F; }
    // Bytes of a message with this status; 0 for a byte that is no channel status.
    int length() const;

    std::span<const std::uint8_t> data() const override { return {&byte_, 1}; }
    QString description() const override;

    friend bool operator==(const MIDIStatus& a, const MIDIStatus& b) { return a.byte_ == b.byte_; }

private:
    struct Raw {};
    MIDIStatus(Raw, std::uint8_t byte) : byte_(byte) {}

    std::uint8_t byte_;
};

template <>
struct std::hash<MIDIStatus> {
    std::size_t operator()(const MIDIStatus& status) const noexcept { return std::hash<std::uint8_t>()(status.byte()); }
};
