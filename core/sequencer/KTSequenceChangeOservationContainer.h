#pragma once
// One observer's callbacks on a sequence. The observer is held weakly (see KTObservationContainer);
// a sequence drops the container at its next position change once the observer has gone. Only
// sequencePositionDidChange is called today; the step callbacks are kept for their registrars.

#include "KTObservationContainer.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class KTMIDISequence;
class KTStep;

class KTSequenceChangeOservationContainer : public KTObservationContainer {
public:
    using PositionBlock = std::function<void(KTMIDISequence& sequence, quint64 position)>;
    using StepBlock = std::function<void(KTMIDISequence& sequence, const std::shared_ptr<KTStep>& step)>;

    const PositionBlock& sequencePositionDidChange() const { return sequencePositionDidChange_; }
    void setSequencePositionDidChange(PositionBlock block) { sequencePositionDidChange_ = std::move(block); }
    const StepBlock& sequenceStepDidStart() const { return sequenceStepDidStart_; }
    void setSequenceStepDidStart(StepBlock block) { sequenceStepDidStart_ = std::move(block); }
    const StepBlock& sequenceStepDidFinish() const { return sequenceStepDidFinish_; }
    void setSequenceStepDidFinish(StepBlock block) { sequenceStepDidFinish_ = std::move(block); }

private:
    PositionBlock sequencePositionDidChange_;
    StepBlock sequenceStepDidStart_;
    StepBlock sequenceStepDidFinish_;
};
