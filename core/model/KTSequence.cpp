#include "KTSequence.h"

#include "KTSequenceManager.h"

KTSequence::KTSequence() = default;
KTSequence::~KTSequence() = default;

std::unique_lock<std::recursive_mutex> KTSequence::lock() const
{
    return std::unique_lock(KTSequenceManager::sharedInstance()->mutex());
}

void KTSequence::playWithPlayerCallback(PlayerCallback callback)
{
    // Held across every step, so the tick never sees the sequence listed but not yet set up.
    const auto held = lock();
    if (timeSlices_.isEmpty())
        return;
    auto* manager = KTSequenceManager::sharedInstance();
    manager->requestPlayback(shared_from_this());
    previousPlayedSliceTime_ = manager->currentTime();
    playerCallback_ = std::move(callback);
    state_ = StatePlaying;
    loopPlayStartTime_ = manager->currentTime();
    indexInSequence_ = 0;
    nextSlice_ = timeSlices_.constFirst();
}

void KTSequence::stopPlayback()
{
    KTSequenceManager::sharedInstance()->requestStopPlayback(this);
}

void KTSequence::playbackTick()
{
    const auto held = lock();
    if (nextSlice_ && nextSlice_->rangePosition() && playerCallback_)
        playerCallback_(*nextSlice_);
    ++indexInSequence_;
    previousPlayedSliceTime_ = KTSequenceManager::sharedInstance()->currentTime();
    if (indexInSequence_ >= static_cast<quint64>(timeSlices_.size())) {
        if (!autoRepeats_) {
            state_ = StateIdle;
            stopPlayback();
            return;
        }
        indexInSequence_ = 0;
    }
    if (!timeSlices_.isEmpty())
        nextSlice_ = timeSlices_.at(static_cast<qsizetype>(indexInSequence_));
}

bool KTSequence::autoRepeats() const
{
    const auto held = lock();
    return autoRepeats_;
}

void KTSequence::setAutoRepeats(bool autoRepeats)
{
    const auto held = lock();
    autoRepeats_ = autoRepeats;
}

QList<KTMIDISequenceTimeslice> KTSequence::timeSlices() const
{
    const auto held = lock();
    return timeSlices_;
}

void KTSequence::setTimeSlices(const QList<KTMIDISequenceTimeslice>& timeSlices)
{
    const auto held = lock();
    timeSlices_ = timeSlices;
}

qint64 KTSequence::state() const
{
    const auto held = lock();
    return state_;
}

void KTSequence::setState(qint64 state)
{
    const auto held = lock();
    state_ = state;
}

KTSequence::PlayerCallback KTSequence::playerCallback() const
{
    const auto held = lock();
    return playerCallback_;
}

void KTSequence::setPlayerCallback(PlayerCallback callback)
{
    const auto held = lock();
    playerCallback_ = std::move(callback);
}

double KTSequence::previousRecordedTime() const
{
    const auto held = lock();
    return previousRecordedTime_;
}

void KTSequence::setPreviousRecordedTime(double time)
{
    const auto held = lock();
    previousRecordedTime_ = time;
}

double KTSequence::previousPlayedSliceTime() const
{
    const auto held = lock();
    return previousPlayedSliceTime_;
}

void KTSequence::setPreviousPlayedSliceTime(double time)
{
    const auto held = lock();
    previousPlayedSliceTime_ = time;
}

double KTSequence::loopPlayStartTime() const
{
    const auto held = lock();
    return loopPlayStartTime_;
}

void KTSequence::setLoopPlayStartTime(double time)
{
    const auto held = lock();
    loopPlayStartTime_ = time;
}

quint64 KTSequence::indexInSequence() const
{
    const auto held = lock();
    return indexInSequence_;
}

void KTSequence::setIndexInSequence(quint64 index)
{
    const auto held = lock();
    indexInSequence_ = index;
}

double KTSequence::nextTimestamp() const
{
    const auto held = lock();
    return nextTimestamp_;
}

void KTSequence::setNextTimestamp(double timestamp)
{
    const auto held = lock();
    nextTimestamp_ = timestamp;
}

std::optional<KTMIDISequenceTimeslice> KTSequence::nextSlice() const
{
    const auto held = lock();
    return nextSlice_;
}

void KTSequence::setNextSlice(const std::optional<KTMIDISequenceTimeslice>& slice)
{
    const auto held = lock();
    nextSlice_ = slice;
}

std::optional<KTMIDISequenceTimeslice> KTSequence::previouslyRecordedSlice() const
{
    const auto held = lock();
    return previouslyRecordedSlice_;
}

void KTSequence::setPreviouslyRecordedSlice(const std::optional<KTMIDISequenceTimeslice>& slice)
{
    const auto held = lock();
    previouslyRecordedSlice_ = slice;
}
