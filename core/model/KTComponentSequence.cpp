/*
 * Records a control's positions into a sequence. startRecording registers the sequence with the
 * shared sequence manager and resets the timing. Each addPosition appends a slice stamped with the
 * manager's clock and its delay since the previous slice. stopRecording appends a closing pause
 * and asks the manager to stop recording. Each step holds the sequence's lock.
 */
#include "KTComponentSequence.h"

#include "KTMidiAxisDataWrapper.h"
#include "KTSequenceManager.h"

std::shared_ptr<KTComponentSequence> KTComponentSequence::sequenceWithDataWrapper(
    const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper, const std::shared_ptr<KTMidiAxisData>& axisData)
{
    return sequenceWithDataWrapper(dataWrapper, axisData, true);
}

std::shared_ptr<KTComponentSequence> KTComponentSequence::sequenceWithDataWrapper(
    const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper, const std::shared_ptr<KTMidiAxisData>& axisData,
    bool autoRepeats)
{
    auto sequence = std::make_shared<KTComponentSequence>();
    sequence->dataWrapper_ = dataWrapper;
    sequence->axisData_ = axisData;
    sequence->autoRepeats_ = autoRepeats;
    return sequence;
}

void KTComponentSequence::startRecording()
{
    const auto held = lock();
    auto* manager = KTSequenceManager::sharedInstance();
    state_ = StateRecording;
    // shared_from_this needs the sequence to be owned by a shared_ptr, which
    // sequenceWithDataWrapper provides.
    manager->requestRecord(shared_from_this());
    previousRecordedTime_ = manager->currentTime();
    // Clearing the previous slice gives the first position of this recording a delay of zero.
    previouslyRecordedSlice_.reset();
}

void KTComponentSequence::addPosition(const std::optional<QList<double>>& position)
{
    const auto held = lock();
    const double now = KTSequenceManager::sharedInstance()->currentTime();
    // Example: a slice stamped 2.5 after one stamped 2.0 gets a delay of 0.5 seconds.
    const double delay = previouslyRecordedSlice_ ? now - previouslyRecordedSlice_->timestamp() : 0.0;
    KTMIDISequenceTimeslice slice(position, delay, now);
    timeSlices_.append(slice);
    previouslyRecordedSlice_ = slice;
}

void KTComponentSequence::stopRecording()
{
    const auto held = lock();
    // The closing pause carries the time from the last position to the stop, so the recording
    // keeps that gap.
    addPosition(std::nullopt);
    state_ = StateIdle;
    KTSequenceManager::sharedInstance()->requestStopRecording(this);
}

QString KTComponentSequence::description() const
{
    const auto held = lock();
    const auto wrapper = dataWrapper_.lock();
    QString text = QStringLiteral("KTSequence: dataWrapper: %1 state:%2")
                       .arg(wrapper ? wrapper->description() : QStringLiteral("(null)"))
                       .arg(state_);
    text += QStringLiteral("\n\nTime slices:\n");
    for (const auto& slice : timeSlices_)
        text += slice.description() + QLatin1Char('\n');
    return text;
}
