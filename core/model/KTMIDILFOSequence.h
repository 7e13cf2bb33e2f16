#pragma once
// A cosine sweep of a range container from near startRange through endRange and back, one slice
// per change of MIDI value, 1 ms apart.

#include "KTRangeContainerSequence.h"

class KTMIDILFOSequence : public KTRangeContainerSequence {
public:
    // duration: the length of one sweep in 1 ms steps.
    static std::shared_ptr<KTMIDILFOSequence> sequenceWithRangeContainer(
        const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
        const std::shared_ptr<KTMidiRangeContainer>& previousRC, double startRange, double endRange, double duration);

    // Fixed when the sequence is made, before it plays.
    double startRange() const { return startRange_; }
    void setStartRange(double startRange) { startRange_ = startRange; }
    double endRange() const { return endRange_; }
    void setEndRange(double endRange) { endRange_ = endRange; }
    double duration() const { return duration_; }
    void setDuration(double duration) { duration_ = duration; }

private:
    double startRange_ = 0.0;
    double endRange_ = 0.0;
    double duration_ = 0.0;
};
