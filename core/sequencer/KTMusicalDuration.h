#pragma once
// Musical durations, plain and dotted, from a thirty-second to a dotted whole note. A dotted
// value lasts one and a half times its plain value.

#include <QString>

#include <optional>

enum class KTMusicalDuration : int {
    thirtySecond = 0,
    thirtySecondDotted = 1,
    sixteenth = 2,
    sixteenthDotted = 3,
    eighth = 4,
    eighthDotted = 5,
    quarter = 6,
    quarterDotted = 7,
    half = 8,
    halfDotted = 9,
    whole = 10,
    wholeDotted = 11,
};

// Nothing for a raw value outside 0..11.
std::optional<KTMusicalDuration> KTMusicalDurationFromRawValue(int rawValue);
// "1/32", "1/32 D", ..., "1", "1 D".
QString description(KTMusicalDuration duration);
// The fraction of a whole note (0.03125 for a thirty-second, 1.5 for a dotted whole).
double multiplier(KTMusicalDuration duration);
