/*
 * Keeps a bounded tempo history and recomputes its mean and sample deviation on each record.
 */
#include "BPMHistoryAveraging.h"

#include "SampleStatistics.h"

#include <algorithm>

BPMHistoryAveraging::BPMHistoryAveraging(int countLimit) : countLimit_(std::max(countLimit, 0)) {}

BPMHistoryAveraging::Results BPMHistoryAveraging::record(double bpm)
{
    // Trimming runs before the append, so countLimit + 1 values remain: with limit 2, [1,2,3] plus
    // 4 becomes [2,3,4].
    while (bpmHistory_.size() > countLimit_)
        bpmHistory_.removeFirst();
    bpmHistory_.append(bpm);

    const auto summary = SampleStatistics::meanAndSampleDeviation(
        std::span<const double>(bpmHistory_.constData(), static_cast<std::size_t>(bpmHistory_.size())));
    results_ = {summary.mean, summary.deviation};
    return results_;
}
