#pragma once
// How a Standard MIDI File counts time: ticks per quarter note, or frames per second of SMPTE time
// (bit 7 of the header's division set). Used like an enumeration.

#include <functional>
#include <optional>

class MIDITimeFormat {
public:
    enum Value : int {
        ticksPerBeat = 0,
        framesPerSecond = 1,
    };

    constexpr MIDITimeFormat(Value value) : value_(value) {}
    static constexpr std::optional<MIDITimeFormat> fromRawValue(int raw)
    {
        if (raw == ticksPerBeat || raw == framesPerSecond)
            return MIDITimeFormat(static_cast<Value>(raw));
        return std::nullopt;
    }

    constexpr operator Value() const { return value_; }
    constexpr int rawValue() const { return value_; }

private:
    Value value_;
};

template <>
struct std::hash<MIDITimeFormat> {
    std::size_t operator()(MIDITimeFormat format) const noexcept { return std::hash<int>()(format.rawValue()); }
};
