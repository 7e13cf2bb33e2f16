#pragma once
// The tempo track of a format 1 Standard MIDI File (its first track), with the tempo of its first
// Set Tempo event.

#include "MIDIFileTrack.h"

#include <cstdint>
#include <optional>
#include <vector>

class MIDIFileTempoTrack {
public:
    // None for a track without a Set Tempo event.
    static std::optional<MIDIFileTempoTrack> fromTrack(const MIDIFileTrack& track);

    const MIDIFileTrack& track() const { return track_; }
    // The bytes of the first Set Tempo event.
    const std::vector<std::uint8_t>& tempoData() const { return tempoData_; }
    void setTempoData(std::vector<std::uint8_t> data) { tempoData_ = std::move(data); }

    // Beats per minute from the last three bytes of tempoData() (microseconds per quarter note),
    // to four decimals; 120 without tempo data. A tempo of 0 microseconds is no tempo: it is
    // refused (logged) and 120 is given.
    float tempo() const;

    std::optional<QString> name() const { return track_.name(); }
    std::vector<MIDIEvent> events() const { return track_.events(); }
    std::vector<MIDICustomMetaEvent> metaEvents() const { return track_.metaEvents(); }
    double length() const { return track_.length(); }

private:
    explicit MIDIFileTempoTrack(MIDIFileTrack track) : track_(std::move(track)) {}

    MIDIFileTrack track_;
    std::vector<std::uint8_t> tempoData_;
};
