#pragma once
// Clamping an ordered value into a range, for every range shape: closed (a...b), from (a...),
// through (...b), up to (..<b) and half-open (a..<b). The two shapes with an exclusive upper bound
// step the bound back by one: by 1 for plain numbers, with advanced(-1) for the MIDI integers, which
// raise when that leaves their range (a bound of 0).

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace MIDIClamping {

template <class T>
struct ClosedRange {
    T lowerBound;
    T upperBound;
};
template <class T>
struct PartialRangeFrom {
    T lowerBound;
};
template <class T>
struct PartialRangeThrough {
    T upperBound;
};
template <class T>
struct PartialRangeUpTo {
    T upperBound;
};
template <class T>
struct Range {
    T lowerBound;
    T upperBound;
};

// The value just below bound: bound - 1, or bound.advanced(-1) for a type that steps itself.
template <class T>
T stepBack(const T& bound)
{
    if constexpr (requires { { bound.advanced(std::int64_t{-1}) } -> std::same_as<T>; }) {
        return bound.advanced(std::int64_t{-1});
    } else {
        if constexpr (std::integral<T>) {
            // Nothing lies below the smallest value: the range is empty.
            if (bound == std::numeric_limits<T>::min())
                throw std::range_error("clamped to an empty range");
        }
        return bound - T(1);
    }
}

template <class T>
T clamped(const T& x, const ClosedRange<T>& range)
{
    return std::min(range.upperBound, std::max(x, range.lowerBound));
}

template <class T>
T clamped(const T& x, const PartialRangeFrom<T>& range)
{
    return std::max(x, range.lowerBound);
}

template <class T>
T clamped(const T& x, const PartialRangeThrough<T>& range)
{
    return std::min(x, range.upperBound);
}

template <class T>
T clamped(const T& x, const PartialRangeUpTo<T>& range)
{
    return std::min(x, stepBack(range.upperBound));
}

// The range must not be empty.
template <class T>
T clamped(const T& x, const Range<T>& range)
{
    return std::min(std::max(x, range.lowerBound), stepBack(range.upperBound));
}

}  // namespace MIDIClamping
