/*
 * Wraps the meta-event type byte as an unscoped enumeration inside a class. It converts implicitly
 * to Value for switch and ==, hashes by its byte, and is made from a raw byte only through the
 * checked fromRawValue.
 */
#pragma once
// The kinds of meta event of a Standard MIDI File the toolkit names, by their type byte. Used like
// an enumeration (MIDICustomMetaEventType::setTempo, switch, ==).

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class MIDICustomMetaEventType {
public:
    // The values are the type bytes themselves, so rawValue needs no table. Bytes between the
    // named ones, such as 0x0B, have no case.
    enum Value : std::uint8_t {
        sequenceNumber = 0x00,
        textEvent = 0x01,
        copyright = 0x02,
        trackName = 0x03,
        instrumentName = 0x04,
        lyric = 0x05,
        marker = 0x06,
        cuePoint = 0x07,
        programName = 0x08,
        devicePortName = 0x09,
        metaEvent10 = 0x0A,
        metaEvent12 = 0x0C,
        channelPrefix = 0x20,
        midiPort = 0x21,
        endOfTrack = 0x2F,
        setTempo = 0x51,
        smtpeOffset = 0x54,
        timeSignature = 0x58,
        keySignature = 0x59,
        sequencerSpecificMetaEvent = 0x7F,
    };

    // Implicit, so a Value constant converts straight into a MIDICustomMetaEventType.
    constexpr MIDICustomMetaEventType(Value value) : value_(value) {}
    static std::optional<MIDICustomMetaEventType> fromRawValue(std::uint8_t raw);

    constexpr operator Value() const { return value_; }
    constexpr std::uint8_t rawValue() const { return value_; }
    QString description() const;

private:
    Value value_;
};

template <>
struct std::hash<MIDICustomMetaEventType> {
    std::size_t operator()(MIDICustomMetaEventType type) const noexcept
    {
        return std::hash<std::uint8_t>()(type.rawValue());
    }
};
