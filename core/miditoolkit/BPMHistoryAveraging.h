#pragma once
// The last few tempo values with their mean and sample deviation: the tempo that the tempo
// listener shows. A plain value: no lock, no I/O.

#include <QList>

class BPMHistoryAveraging {
public:
    struct Results {
        double avg = 0;
        double std = 0;
        bool operator==(const Results&) const = default;
    };

    // The history holds at most countLimit + 1 values; a negative limit counts as 0, so each
    // average is then the latest value alone.
    explicit BPMHistoryAveraging(int countLimit = 0);

    // Adds a value, drops the oldest beyond the limit and returns the new results (also kept).
    Results record(double bpm);

    const QList<double>& bpmHistory() const { return bpmHistory_; }
    int countLimit() const { return countLimit_; }
    const Results& results() const { return results_; }

private:
    QList<double> bpmHistory_;
    int countLimit_ = 0;
    Results results_;
};
