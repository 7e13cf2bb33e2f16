#pragma once
// One meta event of a Standard MIDI File track: 0xFF, the type byte, the length as a variable-length
// quantity, then the bytes it counts (a name, a tempo, a time signature ...).

#include "MIDICustomMetaEventType.h"
#include "MIDIMessage.h"

#include <cstdint>
#include <optional>
#include <vector>

class MIDICustomMetaEvent final : public MIDIMessage {
public:
    // The meta event at the start of bytes: at least three bytes, 0xFF and a type the toolkit names.
    // data() spans the whole event, cut to its length (or all of bytes when they end before it).
    static std::optional<MIDICustomMetaEvent> fromBytes(std::span<const std::uint8_t> bytes);

    std::optional<double> positionInBeats() const { return positionInBeats_; }
    void setPositionInBeats(std::optional<double> position) { positionInBeats_ = position; }
    std::span<const std::uint8_t> data() const override { return data_; }
    MIDICustomMetaEventType type() const { return type_; }
    // The length the event's length field gives.
    std::int64_t length() const { return length_; }
    // The event's text (its last length() bytes) as UTF-8; none when it is not valid UTF-8.
    std::optional<QString> name() const;
    QString description() const override;

private:
    MIDICustomMetaEvent(MIDICustomMetaEventType type) : type_(type) {}

    std::optional<double> positionInBeats_;
    std::vector<std::uint8_t> data_;
    MIDICustomMetaEventType type_;
    std::int64_t length_ = 0;
};
