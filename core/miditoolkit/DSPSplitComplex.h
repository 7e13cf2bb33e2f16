#pragma once
// A complex signal kept as two separate buffers, real and imaginary parts, as signal-processing
// routines take it. The buffers belong to the value and go with it.

#include <cstdint>
#include <vector>

struct DSPSplitComplex {
    // count values of repeating in both parts; a negative count gives empty parts.
    DSPSplitComplex(float repeating, std::int64_t count);
    DSPSplitComplex(float repeatingReal, float repeatingImag, std::int64_t count);

    std::vector<float> realp;
    std::vector<float> imagp;
};
