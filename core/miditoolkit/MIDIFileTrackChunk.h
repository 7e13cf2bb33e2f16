#pragma once
// A track chunk ("MTrk") of a Standard MIDI File, with the time format and division its events'
// positions are counted in. A chunk made from bytes alone counts 480 ticks per beat; the chunks a
// MIDIFile hands out carry the division of the file's header.

#include "MIDIFileChunk.h"
#include "MIDITimeFormat.h"

class MIDIFileTrackChunk : public MIDIFileChunk {
public:
    static constexpr int kDefaultTicksPerBeat = 480;

    static std::optional<MIDIFileTrackChunk> fromBytes(std::span<const std::uint8_t> bytes);

    MIDITimeFormat timeFormat() const { return timeFormat_; }
    // Ticks per beat for ticksPerBeat; the header's raw division for framesPerSecond.
    int timeDivision() const { return timeDivision_; }
    void setTiming(MIDITimeFormat format, int division)
    {
        timeFormat_ = format;
        timeDivision_ = division;
    }

private:
    using MIDIFileChunk::MIDIFileChunk;

    MIDITimeFormat timeFormat_ = MIDITimeFormat::ticksPerBeat;
    int timeDivision_ = kDefaultTicksPerBeat;
};
