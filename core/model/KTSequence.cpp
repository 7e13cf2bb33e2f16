/*
 * Plays a sequence's time slices on the shared clock. playWithPlayerCallback lists the sequence
 * with KTSequenceManager and primes the first slice. Each due tick then calls playbackTick, which
 * plays the slice and advances, wrapping or stopping at the end.
 */
#include "KTSequence.h"

#include "KTSequenceManager.h"

KTSequence::KTSequence() = default;
KTSequence::~KTSequence() = default;

std::unique_lock<std::recursive_mutex> KTSequence::lock() const
{
    // The manager's recursive mutex, so a tick that already holds it can still call the sequence's
    // locked accessors.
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
    // Both time marks start now, so the first slice's delay counts from this call.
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
    // A slice without a range position is skipped but still counts as played.
    if (nextSlice_ && nextSlice_->rangePosition() && playerCallback_)
        playerCallback_(*nextSlice_);
    ++indexInSequence_;
    previousPlayedSliceTime_ = KTSequenceManager::sharedInstance()->currentTime();
    // With 3 slices, playing index 2 leaves index 3, which ends the pass.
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
