#pragma once
// A range container's position: one number per axis that feeds it (one for an axis' own
// containers, one per named axis for a multi-axial one). Up to four are held without the heap, so
// the per-move path copies positions without allocating.

#include <QVarLengthArray>

#include <algorithm>
#include <span>

using KTRangePosition = QVarLengthArray<double, 4>;

// Makes position hold the numbers (its storage is kept).
inline void assignRangePosition(KTRangePosition& position, std::span<const double> numbers)
{
    position.resize(static_cast<qsizetype>(numbers.size()));
    std::copy(numbers.begin(), numbers.end(), position.begin());
}

inline std::span<const double> rangePositionSpan(const KTRangePosition& position)
{
    return {position.constData(), static_cast<std::size_t>(position.size())};
}
