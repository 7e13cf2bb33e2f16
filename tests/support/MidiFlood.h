#pragma once
// A flood of MIDI for an output whose reader falls behind, and what the reader must end with once it
// has caught up. The flood holds the three kinds an output treats differently while it waits:
// faders (only their last value counts), notes, and controllers whose order matters (the sustain
// pedal, bank select) with program changes.

#include <QByteArray>
#include <QList>

namespace velmora::test {

// 128 rounds on channel 0: every 8th round a note on (48 up) with the sustain pedal down, 4 rounds
// later its note off and the pedal up; every 32nd round bank select N and program N; every round the
// value of the round on the faders 16 to 31.
QList<QByteArray> midiFlood();
// Whether messages end as the flood does: every fader on 127, the last note ended, the pedal up,
// program 3.
bool endsMidiFlood(const QList<QByteArray>& messages);
// GoogleTest failures unless a reader that missed nothing got it: the notes, pedal, bank selects and
// program changes exactly as sent, each fader's values rising.
void expectMidiFloodWhole(const QList<QByteArray>& messages);
// GoogleTest failures unless a reader whose queue was thrown away caught up: no fader's value falls
// back, no note is played twice, every note played ends, and each program change comes after the
// bank select sent before it.
void expectMidiFloodCaughtUp(const QList<QByteArray>& messages);

}  // namespace velmora::test
