#pragma once
// The two chunk types of a Standard MIDI File the reader knows, by their four type letters.

#include <QString>

#include <functional>
#include <optional>

class MIDIFileChunkType {
public:
    enum Value : int {
        track,
        header,
    };

    constexpr MIDIFileChunkType(Value value) : value_(value) {}
    // "MTrk" or "MThd" exactly (case matters).
    static std::optional<MIDIFileChunkType> fromRawValue(const QString& raw);

    constexpr operator Value() const { return value_; }
    QString rawValue() const;

private:
    Value value_;
};

template <>
struct std::hash<MIDIFileChunkType> {
    std::size_t operator()(MIDIFileChunkType type) const noexcept { return std::hash<int>()(type); }
};
