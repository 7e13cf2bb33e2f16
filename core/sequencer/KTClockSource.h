#pragma once
// Where the internal clock's ticks come from.

#include <optional>

enum class KTClockSource : int {
    internalClock = 0,  // the clock's own timer
    externalClock = 1,  // a MIDI clock received and relayed by the MIDI engine
};

// Nothing for a raw value other than 0 and 1.
inline std::optional<KTClockSource> KTClockSourceFromRawValue(int rawValue)
{
    if (rawValue != 0 && rawValue != 1)
        return std::nullopt;
    return static_cast<KTClockSource>(rawValue);
}
