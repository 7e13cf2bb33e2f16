#pragma once
// A timed linear transition of a range container from its current position to an end position:
// at most 128 evenly spaced slices, one per millisecond at most, the last exactly on the end.

#include "KTRangeContainerSequence.h"

class KTMIDILinearSequence : public KTRangeContainerSequence {
public:
    static constexpr double kMaxSlices = 128.0;

    // duration: seconds for a move over the whole distance from startRange to endRange; a move
    // that starts midway (the container is not at startRange) takes its share.
    static std::shared_ptr<KTMIDILinearSequence> sequenceWithRangeContainer(
        const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
        const std::shared_ptr<KTMidiRangeContainer>& previousRC, double startRange, double endRange, double duration);

    // Fixed when the sequence is made, before it plays.
    double startRange() const { return startRange_; }
    void setStartRange(double startRange) { startRange_ = startRange; }
    double endRange() const { return endRange_; }
    void setEndRange(double endRange) { endRange_ = endRange; }
    double duration() const { return duration_; }
    void setDuration(double duration) { duration_ = duration; }

    void defaultTick() override;

private:
    double startRange_ = 0.0;
    double endRange_ = 0.0;
    double duration_ = 0.0;
};
