#pragma once
// The order in which an arpeggio plays the held notes over its octaves.

#include <QtGlobal>

#include <optional>

enum class KTArpeggioStyle : quint8 {
    up = 0,          // ascending through all octaves
    down = 1,        // descending
    upDown = 2,      // up and back down, the turning notes played once, the last note left out
    downUp = 3,      // down and back up, likewise
    upThenDown = 4,  // the whole ascent then the whole descent (the top note twice)
    downThenUp = 5,  // the whole descent then the whole ascent (the bottom note twice)
    converge = 6,    // lowest, highest, second lowest, second highest, ...
    diverge = 7,     // converge backwards: from the middle outwards
    random = 8,      // 100 passes, each a fresh random order of every note in every octave
};

// Nothing for a raw value of 9 or more.
inline std::optional<KTArpeggioStyle> KTArpeggioStyleFromRawValue(quint8 rawValue)
{
    if (rawValue > static_cast<quint8>(KTArpeggioStyle::random))
        return std::nullopt;
    return static_cast<KTArpeggioStyle>(rawValue);
}
