#pragma once
// The seven kinds of channel message, by the upper four bits of their status byte. Used like an
// enumeration (MIDIStatusType::noteOn, switch, ==); the class adds the kind's text and length.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class MIDIStatusType {
public:
    enum Value : int {
        noteOff = 8,
        noteOn = 9,
        polyphonicAftertouch = 10,
        controllerChange = 11,
        programChange = 12,
        channelAftertouch = 13,
        pitchWheel = 14,
    };

    constexpr MIDIStatusType(Value value) : value_(value) {}
    // The kind with this value (8 to 14).
    static std::optional<MIDIStatusType> fromValue(int value);
    // The kind of a status byte (0x80 to 0xEF).
    static std::optional<MIDIStatusType> from(std::uint8_t byte);

    constexpr operator Value() const { return value_; }
    constexpr int rawValue() const { return value_; }
    QString description() const;
    // Bytes in a message of this kind, the status byte included.
    int length() const;

private:
    Value value_;
};

template <>
struct std::hash<MIDIStatusType> {
    std::size_t operator()(MIDIStatusType type) const noexcept { return std::hash<int>()(type.rawValue()); }
};
