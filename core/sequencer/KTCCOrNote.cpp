#include "KTCCOrNote.h"

#include <algorithm>
#include <limits>

namespace {

// A byte moves by at most 255, so any octave count past 22 either way lands on the same limit;
// clamping it first keeps 12 x n from overflowing.
int moved(quint8 value, qint64 octaves)
{
    return value + 12 * static_cast<int>(std::clamp<qint64>(octaves, -22, 22));
}

quint8 movedUp(quint8 value, qint64 octaves)
{
    return static_cast<quint8>(std::clamp(moved(value, octaves), 0, 127));
}

// Below the bottom note the number stops at 0 instead of wrapping round to a high note.
quint8 movedDown(quint8 value, qint64 octaves)
{
    return static_cast<quint8>(std::clamp(moved(value, octaves == std::numeric_limits<qint64>::min() ? 22 : -octaves), 0, 255));
}

}  // namespace

KTCCOrNote KTCCOrNote::up(qint64 octaves) const
{
    return KTCCOrNote(movedUp(value, octaves));
}

KTCCOrNote KTCCOrNote::down(qint64 octaves) const
{
    return KTCCOrNote(movedDown(value, octaves));
}

void KTCCOrNote::changeUp(qint64 octaves)
{
    value = movedUp(value, octaves);
}

void KTCCOrNote::changeDown(qint64 octaves)
{
    value = movedDown(value, octaves);
}
