/*
 * Checks the tempo statistics: a bounded history of time and tempo samples with per-window
 * summaries and a fitted line, a running average of the latest tempos, and the smoothing record.
 * Samples go in through record, and results are read back through accessors after each call.
 */
#include "BPMHistoryAveraging.h"
#include "BPMHistoryStatistics.h"
#include "ValueSmoothing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(BPMHistoryStatistics, SummariesAndLineAppearOnceEveryWindowFitsAndTheHistoryStaysBounded)
{
    BPMHistoryStatistics stats;
    // 384 samples fall one short of the point where summaries appear; the 385th produces all eight
    // windows and the line at once, and the 386th drops the oldest sample, so the history stays at
    // 385.
    for (int i = 0; i < 384; ++i)
        stats.record(static_cast<std::uint64_t>(i) * 10, 120.0);
    EXPECT_TRUE(stats.bpmStats().isEmpty());
    EXPECT_TRUE(stats.timeStats().isEmpty());
    EXPECT_FALSE(stats.lineFn().has_value());

    stats.record(3840, 120.0);
    EXPECT_EQ(stats.bpmStats().size(), 8);
    EXPECT_EQ(stats.timeStats().size(), 8);
    ASSERT_TRUE(stats.lineFn().has_value());

    stats.record(3850, 120.0);
    EXPECT_EQ(stats.bpmHistory().size(), 385);
    EXPECT_EQ(stats.timeHistory().size(), 385);
    ASSERT_EQ(stats.actualTimeHistory().size(), 385);
    EXPECT_EQ(stats.actualTimeHistory().constFirst(), 10u) << "the oldest sample goes first";
    EXPECT_EQ(stats.actualTimeHistory().constLast(), 3850u);
}

TEST(BPMHistoryStatistics, WindowsAndLineMatchValuesWorkedByHand)
{
    // Times 0, 10, ..., 3840 with tempo = 2 × time + 1: every window's values are an arithmetic run.
    BPMHistoryStatistics stats;
    for (int i = 0; i <= 384; ++i)
        stats.record(static_cast<std::uint64_t>(i) * 10, 2.0 * i * 10 + 1);

    // The last three times are 3820, 3830, 3840: mean 3830, sample deviation 10.
    EXPECT_DOUBLE_EQ(stats.timeStats()[0].mean, 3830);
    EXPECT_DOUBLE_EQ(stats.timeStats()[0].std, 10);
    // Tempo is 2 × time + 1, so the last three tempos are 7641, 7661 and 7681: mean 7661, sample
    // deviation √((400 + 0 + 400)/2) = 20.
    EXPECT_DOUBLE_EQ(stats.bpmStats()[0].mean, 7661);
    EXPECT_DOUBLE_EQ(stats.bpmStats()[0].std, 20);
    // The window of 48 ends at 3840 and starts at 3370: mean 3605.
    EXPECT_DOUBLE_EQ(stats.timeStats()[4].mean, 3605);

    ASSERT_TRUE(stats.lineFn().has_value());
    // The fit of tempo on time recovers the generating line, slope 2 and intercept 1.
    EXPECT_NEAR(stats.lineFn()->slope, 2, 1e-12);
    EXPECT_NEAR(stats.lineFn()->c, 1, 1e-9);

    // From position 289 (2890) to the last (3840): 2890 + 0.8 × 950 = 3650.0000113..., truncated.
    EXPECT_EQ(stats.regressionTime(0.8f), 3650u);
}

TEST(BPMHistoryStatistics, RegressionTimeOfShortAndOutOfRangeHistories)
{
    BPMHistoryStatistics stats;
    // An empty history gives 0 and one sample gives its own time; two samples interpolate, 1234 +
    // 0.5 × 1000 = 1734.
    EXPECT_EQ(stats.regressionTime(0.8f), 0u);
    stats.record(1234, 120);
    EXPECT_EQ(stats.regressionTime(0.8f), 1234u);
    stats.record(2234, 120);
    EXPECT_EQ(stats.regressionTime(0.5f), 1734u) << "fewer samples than the window start at the first";

    // A ratio that leaves the range of times, and one that is not a number, stay defined.
    EXPECT_EQ(stats.regressionTime(-5.0f), 0u);
    EXPECT_EQ(stats.regressionTime(std::nanf("")), 0u);
    BPMHistoryStatistics huge;
    // Equal times at the top of the range leave a span of 0, so whatever the ratio the result must
    // stay UINT64_MAX rather than wrapping.
    huge.record(UINT64_MAX, 120);
    huge.record(UINT64_MAX, 120);
    EXPECT_EQ(huge.regressionTime(2.0f), UINT64_MAX);
    EXPECT_EQ(huge.regressionTime(0.5f), UINT64_MAX);
}

TEST(BPMHistoryStatistics, EqualTimesGiveALineThatIsNotANumber)
{
    BPMHistoryStatistics stats;
    // With every time equal the time variance is zero, so the slope is 0/0: the line exists but is
    // NaN.
    for (int i = 0; i <= 384; ++i)
        stats.record(5000, 100.0 + i);
    ASSERT_TRUE(stats.lineFn().has_value());
    EXPECT_TRUE(std::isnan(stats.lineFn()->slope));
}

TEST(BPMHistoryAveraging, KeepsTheLimitPlusOneAndAveragesThem)
{
    struct Case {
        const char* name;
        int countLimit;
        QList<double> fed;
        QList<double> history;
        BPMHistoryAveraging::Results results;
    };
    // The history keeps the countLimit + 1 latest values. Limit 2 keeps 110, 120 and 130: mean
    // 120, sample deviation √((100 + 0 + 100)/2) = 10. A single value reports deviation 0, not
    // NaN.
    const QList<Case> cases{
        {"limit 2", 2, {100, 110, 120, 130}, {110, 120, 130}, {120, 10}},
        {"limit 0 averages the latest alone", 0, {100, 110, 120}, {120}, {120, 0}},
        {"a negative limit counts as 0", -3, {100, 110}, {110}, {110, 0}},
        {"one value", 5, {99.5}, {99.5}, {99.5, 0}},
    };
    for (const Case& c : cases) {
        BPMHistoryAveraging averaging(c.countLimit);
        BPMHistoryAveraging::Results last;
        for (const double bpm : c.fed)
            last = averaging.record(bpm);
        EXPECT_EQ(averaging.bpmHistory(), c.history) << c.name;
        EXPECT_DOUBLE_EQ(last.avg, c.results.avg) << c.name;
        EXPECT_DOUBLE_EQ(last.std, c.results.std) << c.name;
        EXPECT_EQ(averaging.results(), last) << c.name;
    }
}

TEST(ValueSmoothing, HoldsTheFactorAndItsComplement)
{
    const ValueSmoothing smoothing(0.25);
    EXPECT_EQ(smoothing.smoothed, 0);
    EXPECT_EQ(smoothing.factor, 0.25);
    // The complement is 1 − 0.25 = 0.75, and the smoothed value starts at 0.
    EXPECT_EQ(smoothing.priorDataFactor, 0.75);
}

}  // namespace
