#pragma once
// The history of tempo measurements made from incoming MIDI clock: up to 385 timed samples,
// summarised over eight window sizes, and a straight line of tempo against time that the tempo
// listener uses to predict where the tempo is heading. A plain value: no lock, no I/O.

#include <QList>

#include <cstdint>
#include <optional>

class BPMHistoryStatistics {
public:
    struct Stats {
        double mean = 0;
        double std = 0;
        bool operator==(const Stats&) const = default;
    };
    // tempo = slope × time + c, time in host clock ticks.
    struct Line {
        double slope = 0;
        double c = 0;
        bool operator==(const Line&) const = default;
    };

    // The summaries' window sizes; the line's mean comes from the window before regressionCountIndex
    // (48 samples) and its evaluation point from the window at it (96 samples).
    static constexpr int regressionCountIndex = 5;
    static const QList<int>& historyCounts();

    // Adds one sample (time in host clock ticks) and recomputes the summaries and the line. The
    // oldest sample goes once more than the largest window plus one are held.
    void record(std::uint64_t time, double bpm);

    // The time at which the line is evaluated: ratio of the way from the start of the 96-sample window
    // to the newest sample. 0 with no sample; a result outside the unsigned 64-bit range is clamped.
    std::uint64_t regressionTime(float ratio) const;

    const QList<double>& bpmHistory() const { return bpmHistory_; }
    const QList<std::uint64_t>& actualTimeHistory() const { return actualTimeHistory_; }
    const QList<double>& timeHistory() const { return timeHistory_; }
    // One pair per window size, in the order of historyCounts(); empty until every window fits.
    const QList<Stats>& bpmStats() const { return bpmStats_; }
    const QList<Stats>& timeStats() const { return timeStats_; }
    // Absent until the summaries exist.
    const std::optional<Line>& lineFn() const { return lineFn_; }

private:
    void updateLine();

    QList<double> bpmHistory_;
    QList<std::uint64_t> actualTimeHistory_;
    QList<double> timeHistory_;
    QList<Stats> bpmStats_;
    QList<Stats> timeStats_;
    std::optional<Line> lineFn_;
};
