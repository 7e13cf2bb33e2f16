#pragma once
// One step of a sequence: the position to apply and the delay after the previously played step.
// A step without a position is a pause: its delay counts, but no callback sees it.

#include <QList>
#include <QString>

#include <optional>

class KTMIDISequenceTimeslice {
public:
    KTMIDISequenceTimeslice() = default;
    KTMIDISequenceTimeslice(std::optional<QList<double>> rangePosition, double timePositionInLoop, double timestamp = 0.0)
        : rangePosition_(std::move(rangePosition)), timePositionInLoop_(timePositionInLoop), timestamp_(timestamp)
    {
    }

    const std::optional<QList<double>>& rangePosition() const { return rangePosition_; }
    void setRangePosition(const std::optional<QList<double>>& rangePosition) { rangePosition_ = rangePosition; }
    // Seconds after the previously played slice at which this one is due.
    double timePositionInLoop() const { return timePositionInLoop_; }
    void setTimePositionInLoop(double delay) { timePositionInLoop_ = delay; }
    // Seconds on the sequence clock when the slice was recorded (recorder only).
    double timestamp() const { return timestamp_; }
    void setTimestamp(double timestamp) { timestamp_ = timestamp; }

    QString description() const;

private:
    std::optional<QList<double>> rangePosition_;
    double timePositionInLoop_ = 0.0;
    double timestamp_ = 0.0;
};
