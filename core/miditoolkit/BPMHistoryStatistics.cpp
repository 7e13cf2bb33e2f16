#include "BPMHistoryStatistics.h"

#include "SampleStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Mean and sample deviation of every window of the history, or nothing while the history does not
// exceed the largest window: summaries over part of the windows would mix different sample spans.
std::optional<QList<BPMHistoryStatistics::Stats>> windowSummary(const QList<double>& history)
{
    QList<BPMHistoryStatistics::Stats> summary;
    const qsizetype n = history.size();
    for (const int w : BPMHistoryStatistics::historyCounts()) {
        if (n - w < 1)
            return std::nullopt;
        const auto window = SampleStatistics::meanAndSampleDeviation(
            std::span<const double>(history.constData() + (n - w), static_cast<std::size_t>(w)));
        summary.append({window.mean, window.deviation});
    }
    return summary;
}

std::uint64_t toUnsigned(double value)
{
    // 2^64 itself is not representable as uint64; anything from there on (and NaN, negatives)
    // would be undefined to convert.
    constexpr double kLimit = 18446744073709551616.0;
    if (!(value > 0))
        return 0;
    if (value >= kLimit)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace

const QList<int>& BPMHistoryStatistics::historyCounts()
{
    static const QList<int> counts{3, 6, 12, 24, 48, 96, 192, 384};
    return counts;
}

void BPMHistoryStatistics::record(std::uint64_t time, double bpm)
{
    const int largest = *std::max_element(historyCounts().begin(), historyCounts().end());
    if (largest > 1) {
        if (bpmHistory_.size() > largest)
            bpmHistory_.removeFirst();
        if (timeHistory_.size() > largest)
            timeHistory_.removeFirst();
        if (actualTimeHistory_.size() > largest)
            actualTimeHistory_.removeFirst();
    }
    bpmHistory_.append(bpm);
    timeHistory_.append(static_cast<double>(time));
    actualTimeHistory_.append(time);

    if (auto summary = windowSummary(bpmHistory_))
        bpmStats_ = std::move(*summary);
    if (auto summary = windowSummary(timeHistory_))
        timeStats_ = std::move(*summary);
    updateLine();
}

void BPMHistoryStatistics::updateLine()
{
    const int k = regressionCountIndex;
    if (timeStats_.size() < k || bpmStats_.size() < k)
        return;
    const double meanTime = timeStats_[k - 1].mean;
    const double meanBpm = bpmStats_[k - 1].mean;
    double covariance = 0;
    double variance = 0;
    for (qsizetype i = 0; i < timeHistory_.size(); ++i) {
        const double dt = timeHistory_[i] - meanTime;
        covariance += (bpmHistory_[i] - meanBpm) * dt;
        variance += dt * dt;
    }
    // Equal times give 0 / 0: the line's slope is then not a number, and the tempo listener falls
    // back to the measured tempo.
    const double slope = timeHistory_.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : covariance / variance;
    lineFn_ = Line{slope, meanBpm - meanTime * slope};
}

std::uint64_t BPMHistoryStatistics::regressionTime(float ratio) const
{
    const qsizetype n = timeHistory_.size();
    if (n == 0)
        return 0;
    if (n == 1)
        return toUnsigned(timeHistory_.constFirst());
    qsizetype start = n - historyCounts()[regressionCountIndex];
    if (start < 1)
        start = 0;
    const double a = timeHistory_[start];
    const double b = timeHistory_.constLast();
    return toUnsigned(a + static_cast<double>(ratio) * (b - a));
}
