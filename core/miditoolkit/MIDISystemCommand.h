#pragma once
// The system message bytes that have a meaning (0xF0 to 0xFF but 0xF4, 0xF5, 0xF9 and 0xFD). Used
// like an enumeration (MIDISystemCommand::clock, switch, ==) and is itself a one-byte message.

#include "MIDIMessage.h"

#include <cstdint>
#include <functional>
#include <optional>

// The three families of system message; nothing assigns a command to one.
enum class MIDISystemCommandType { systemRealtime, systemCommon, systemExclusive };

class MIDISystemCommand final : public MIDIMessage {
public:
    enum Value : std::uint8_t {
        sysEx = 0xF0,
        timeCodeQuarterFrame = 0xF1,
        songPosition = 0xF2,
        songSelect = 0xF3,
        tuneRequest = 0xF6,
        sysExEnd = 0xF7,
        clock = 0xF8,
        start = 0xFA,
        continue_ = 0xFB,
        stop = 0xFC,
        activeSensing = 0xFE,
        sysReset = 0xFF,
    };

    MIDISystemCommand(Value value) : byte_(value) {}
    static std::optional<MIDISystemCommand> fromByte(std::uint8_t byte);

    operator Value() const { return static_cast<Value>(byte_); }
    std::uint8_t byte() const { return byte_; }

    std::span<const std::uint8_t> data() const override { return {&byte_, 1}; }
    QString description() const override;

private:
    std::uint8_t byte_;
};

template <>
struct std::hash<MIDISystemCommand> {
    std::size_t operator()(const MIDISystemCommand& command) const noexcept
    {
        return std::hash<std::uint8_t>()(command.byte());
    }
};
