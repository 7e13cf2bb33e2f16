#pragma once
// Told by a tempo listener when incoming MIDI clock begins and ends and when its tempo changes.
// Every operation does nothing unless overridden.

#include <QString>

class MIDITempoObserver {
public:
    virtual ~MIDITempoObserver() = default;
    // Incoming clock began: another device leads the tempo now.
    virtual void midiClockLeaderMode() {}
    // Incoming clock ended (no clock for the time-out): leading the tempo is ours again.
    virtual void midiClockLeaderEnabled() {}
    // The tempo in beats per minute and its text with two decimals; told only when the text changes.
    virtual void receivedTempo(double bpm, const QString& label) {}
    virtual bool isEqualTo(const MIDITempoObserver& other) const { return this == &other; }
};
