#pragma once
// A track chunk ("MTrk") of a Standard MIDI File, with the time format and division its events'
// positions are counted in. A chunk made from bytes alone counts 480 ticks per beat; the chunks a
// MIDIFile hands out carry the division of the file's header.

#include "MIDIFileChunk.h"
#include "MIDIFileChunkEvent.h"
#include "MIDITimeFormat.h"

#include <QString>

#include <vector>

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

    // The chunk's events in file order, with delta times and running status, or why they cannot be
    // read: a byte that starts no event while no running status is in effect. Meta events of any
    // type and system-exclusive events (0xF0, and 0xF7 packets) are read by their declared length,
    // and end the running status. A delta time with no event after it is dropped.
    struct ChunkEvents {
        std::vector<MIDIFileChunkEvent> events;
        // Empty when the whole chunk was read; the events before a failure are not kept.
        QString failure;
        bool succeeded() const { return failure.isEmpty(); }
    };
    ChunkEvents chunkEvents() const;

private:
    using MIDIFileChunk::MIDIFileChunk;

    MIDITimeFormat timeFormat_ = MIDITimeFormat::ticksPerBeat;
    int timeDivision_ = kDefaultTicksPerBeat;
};
