#pragma once
// FluidSynth's own account of what it holds, as realstack-fluidsynth-reader prints it: one "WHAT =
// VALUE" line for each thing that differs from the synthesizer as it began ("channel 0, key 60 =
// sostenuto", "channel 0, controller 7 = 90", "channel 0, generator 51 (coarse tune) = 63"). The
// voices are those that sound, each key's by status (on, sustained, sostenuto). Two FluidSynths
// that end with equal states sound the same from then on, as FluidSynth's own rules have it, where
// they differ from MIDI's (tests/support/SynthesizerState).

#include <QMap>
#include <QString>
#include <QStringList>

namespace realstack {

class FluidSynthState {
public:
    static FluidSynthState of(const QStringList& lines);

    bool operator==(const FluidSynthState& other) const = default;
    // What differs, "channel 0, key 60: no voice / sostenuto; ..." (this state's value first, "as at
    // start" where one has no line); empty when equal.
    QString differences(const FluidSynthState& other) const;
    // Every line, for a log.
    QString describe() const;

private:
    QMap<QString, QString> values_;
};

}  // namespace realstack
