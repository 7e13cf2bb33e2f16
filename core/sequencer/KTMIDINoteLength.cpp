/*
 * Maps each named tick count to its fraction label. The switch covers every named value, so only a
 * byte outside them falls through to the empty string below.
 */
#include "KTMIDINoteLength.h"

QString stringValue(KTMIDINoteLength length)
{
    switch (length) {
    case KTMIDINoteLength32nd: return QStringLiteral("1/32");
    case KTMIDINoteLength32ndTriplet: return QStringLiteral("1/32T");
    case KTMIDINoteLength16th: return QStringLiteral("1/16");
    case KTMIDINoteLength16thTriplet: return QStringLiteral("1/16T");
    case KTMIDINoteLength8th: return QStringLiteral("1/8");
    case KTMIDINoteLength8thTriplet: return QStringLiteral("1/8T");
    case KTMIDINoteLengthQuarter: return QStringLiteral("1/4");
    case KTMIDINoteLengthQuarterTriplet: return QStringLiteral("1/4T");
    case KTMIDINoteLengthHalf: return QStringLiteral("1/2");
    case KTMIDINoteLengthHalfTriplet: return QStringLiteral("1/2T");
    case KTMIDINoteLengthWhole: return QStringLiteral("1");
    }
    // Reached only for a raw byte that names no length, such as 5.
    return QString();
}
