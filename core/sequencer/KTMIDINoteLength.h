#pragma once
// Note lengths counted in MIDI clock ticks, 24 to the quarter note. The field is a plain byte:
// a value outside the named ones is kept and read like the others, with an empty label.

#include <QString>
#include <QtGlobal>

enum KTMIDINoteLength : quint8 {
    KTMIDINoteLength32nd = 3,
    KTMIDINoteLength32ndTriplet = 4,
    KTMIDINoteLength16th = 6,
    KTMIDINoteLength16thTriplet = 8,
    KTMIDINoteLength8th = 12,
    KTMIDINoteLength8thTriplet = 16,
    KTMIDINoteLengthQuarter = 24,
    KTMIDINoteLengthQuarterTriplet = 32,
    KTMIDINoteLengthHalf = 48,
    KTMIDINoteLengthHalfTriplet = 64,
    KTMIDINoteLengthWhole = 96,
};

// "1/16", "1/8T", "1"... A triplet is labelled after the next shorter straight value (4 ticks is
// "1/32T"); empty for an unnamed value.
QString stringValue(KTMIDINoteLength length);
