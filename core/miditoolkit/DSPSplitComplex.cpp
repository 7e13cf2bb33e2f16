/*
 * Fills both buffers with count copies of the given values, clamping a negative count to zero
 * before the size conversion.
 */
#include "DSPSplitComplex.h"

#include <algorithm>

DSPSplitComplex::DSPSplitComplex(float repeating, std::int64_t count) : DSPSplitComplex(repeating, repeating, count) {}

DSPSplitComplex::DSPSplitComplex(float repeatingReal, float repeatingImag, std::int64_t count)
    : realp(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), repeatingReal)
    , imagp(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), repeatingImag)
{
}
