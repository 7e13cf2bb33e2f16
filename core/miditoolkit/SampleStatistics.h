#pragma once
// Mean and sample deviation of a run of values, shared by the tempo history summaries.

#include <cmath>
#include <span>

namespace SampleStatistics {

struct MeanAndDeviation {
    double mean = 0;
    double deviation = 0;
};

// The deviation divides by count − 1 (a sample, not the whole population) and is 0 for one value.
inline MeanAndDeviation meanAndSampleDeviation(std::span<const double> values)
{
    if (values.empty())
        return {};
    double sum = 0;
    for (const double value : values)
        sum += value;
    const double count = static_cast<double>(values.size());
    const double mean = sum / count;
    if (values.size() == 1)
        return {mean, 0};
    double squares = 0;
    for (const double value : values)
        squares += (value - mean) * (value - mean);
    return {mean, std::sqrt(squares / (count - 1))};
}

}  // namespace SampleStatistics
