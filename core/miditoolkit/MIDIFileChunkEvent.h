#pragma once
// One event of a track chunk as the parser found it: its delta time and bytes as they stand in the
// file, the running status it relies on, and where the track's time stood before it.

#include "MIDIStatus.h"
#include "MIDITimeFormat.h"
#include "MIDIVariableLengthQuantity.h"

#include <cstdint>
#include <optional>
#include <vector>

class MIDIFileChunkEvent {
public:
    MIDIFileChunkEvent(std::vector<std::uint8_t> data, MIDITimeFormat timeFormat, int timeDivision,
                       std::optional<MIDIStatus> runningStatus, std::int64_t timeOffset)
        : data_(std::move(data)), timeFormat_(timeFormat), timeDivision_(timeDivision),
          runningStatus_(runningStatus), timeOffset_(timeOffset)
    {
    }

    // The delta time's bytes, then the event's bytes (without the status byte when it relies on
    // running status).
    const std::vector<std::uint8_t>& data() const { return data_; }
    MIDITimeFormat timeFormat() const { return timeFormat_; }
    int timeDivision() const { return timeDivision_; }
    // Only for an event whose status byte the file leaves out: the status in effect.
    std::optional<MIDIStatus> runningStatus() const { return runningStatus_; }
    // The sum of the delta times of the events before this one, in ticks.
    std::int64_t timeOffset() const { return timeOffset_; }

    // The delta time at the start of data(); none for no data.
    std::optional<MIDIVariableLengthQuantity> deltaTime() const { return MIDIVariableLengthQuantity::fromBytes(data_); }
    // The running status, when there is one, then data() after the delta time.
    std::vector<std::uint8_t> messageBytes() const;
    // timeOffset() plus the delta time.
    std::int64_t position() const;
    // For ticks per beat, position() / timeDivision(); none for frame-based time and for a
    // division of 0, which counts no beats.
    std::optional<double> positionInBeats() const;

private:
    std::vector<std::uint8_t> data_;
    MIDITimeFormat timeFormat_;
    int timeDivision_;
    std::optional<MIDIStatus> runningStatus_;
    std::int64_t timeOffset_;
};
