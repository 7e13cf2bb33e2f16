#pragma once
// One track of a Standard MIDI File: its MIDI events, meta events, name and length, each worked out
// afresh from the track chunk. A chunk that cannot be read gives no events (and the reason is
// logged).

#include "MIDICustomMetaEvent.h"
#include "MIDIEvent.h"
#include "MIDIFileTrackChunk.h"

#include <QString>

#include <optional>
#include <vector>

class MIDIFileTrack {
public:
    explicit MIDIFileTrack(MIDIFileTrackChunk chunk) : chunk_(std::move(chunk)) {}

    const MIDIFileTrackChunk& chunk() const { return chunk_; }

    // Channel and system-exclusive events in file order, positioned in beats; no meta events.
    std::vector<MIDIEvent> events() const;
    // events() whose first byte is a channel status byte.
    std::vector<MIDIEvent> channelEvents() const;
    // The meta events of the kinds the toolkit names, positioned in beats.
    std::vector<MIDICustomMetaEvent> metaEvents() const;
    // The text of the first track name event; later ones are not consulted.
    std::optional<QString> name() const;
    // The position in beats of the last meta event (the end of the track); 0 without one.
    double length() const;

private:
    std::vector<MIDIFileChunkEvent> parsedEvents() const;

    MIDIFileTrackChunk chunk_;
};
