#pragma once
// The header chunk ("MThd") of a Standard MIDI File: format, track count and time division in the
// first six data bytes.

#include "MIDIFileChunk.h"

class MIDIFileHeaderChunk : public MIDIFileChunk {
public:
    static std::optional<MIDIFileHeaderChunk> fromBytes(std::span<const std::uint8_t> bytes);

    // Whether the data holds the six bytes the header values are read from.
    bool isComplete() const { return data().size() >= 6; }

private:
    using MIDIFileChunk::MIDIFileChunk;
};
