#include "KTSequenceManager.h"

#include "KTSequence.h"
#include "KTSerialQueue.h"

#include <QThread>
#include <QTimer>

KTSequenceManager* KTSequenceManager::sharedInstance()
{
    // Never destroyed: sequences may still be listed while static objects go away at exit. Its
    // queue, which would deliver their ticks, stops before the application object goes.
    static KTSequenceManager* const instance = new KTSequenceManager;
    return instance;
}

KTSequenceManager::KTSequenceManager()
    : playbackQueue_(std::make_unique<KTSerialQueue>(QStringLiteral("com.velmoraapps.velmora.playback")))
{
    playbackQueue_->thread()->setPriority(QThread::TimeCriticalPriority);
    playbackQueue_->sync([this] {
        timer_ = new QTimer(playbackQueue_->context());
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(1);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { timerCalled(); });
    });
}

KTSequenceManager::~KTSequenceManager()
{
    playbackQueue_->sync([this] {
        delete timer_;
        timer_ = nullptr;
    });
}

void KTSequenceManager::requestPlayback(const std::shared_ptr<KTSequence>& sequence)
{
    appendRunning(playingSequences_, sequence);
}

void KTSequenceManager::requestStopPlayback(const KTSequence* sequence)
{
    removeRunning(playingSequences_, sequence);
}

void KTSequenceManager::requestRecord(const std::shared_ptr<KTSequence>& sequence)
{
    appendRunning(recordingSequences_, sequence);
}

void KTSequenceManager::requestStopRecording(const KTSequence* sequence)
{
    removeRunning(recordingSequences_, sequence);
}

void KTSequenceManager::appendRunning(QList<std::shared_ptr<KTSequence>>& list, const std::shared_ptr<KTSequence>& sequence)
{
    std::lock_guard lock(mutex_);
    if (timerIsPaused_) {
        timerIsPaused_ = false;
        scheduleTimerUpdate();
    }
    list.append(sequence);
    if (sequence && &list == &playingSequences_)
        sequence->listedForPlayback_ = true;
}

void KTSequenceManager::removeRunning(QList<std::shared_ptr<KTSequence>>& list, const KTSequence* sequence)
{
    std::lock_guard lock(mutex_);
    const bool playback = &list == &playingSequences_;
    // Cleared while the list still holds the sequence: removing it may release the last reference.
    list.removeIf([sequence, playback](const auto& listed) {
        if (listed.get() != sequence)
            return false;
        if (playback && listed)
            listed->listedForPlayback_ = false;
        return true;
    });
    pauseIfIdle();
}

bool KTSequenceManager::shouldPauseTimer() const
{
    std::lock_guard lock(mutex_);
    return playingSequences_.isEmpty() && recordingSequences_.isEmpty();
}

void KTSequenceManager::cancelAllSequences()
{
    std::lock_guard lock(mutex_);
    for (const auto& sequence : QList(playingSequences_))
        requestStopPlayback(sequence);
    for (const auto& sequence : QList(recordingSequences_))
        requestStopRecording(sequence);
}

bool KTSequenceManager::isPlaying(const KTSequence* sequence) const
{
    std::lock_guard lock(mutex_);
    for (const auto& listed : playingSequences_) {
        if (listed.get() == sequence)
            return true;
    }
    return false;
}

void KTSequenceManager::pauseIfIdle()
{
    if (!timerIsPaused_ && shouldPauseTimer()) {
        timerIsPaused_ = true;
        scheduleTimerUpdate();
    }
}

void KTSequenceManager::scheduleTimerUpdate()
{
    // The timer belongs to the playback thread. From there (a sequence ending in a tick) it is
    // switched at once; from elsewhere on the next turn of that thread's loop.
    if (playbackQueue_->isCurrent())
        updateTimer();
    else
        playbackQueue_->async([this] { updateTimer(); });
}

void KTSequenceManager::updateTimer()
{
    bool run = false;
    {
        std::lock_guard lock(mutex_);
        run = !timerIsPaused_;
    }
    if (run && !timer_->isActive())
        timer_->start();
    else if (!run && timer_->isActive())
        timer_->stop();
}

void KTSequenceManager::timerCalled()
{
    std::lock_guard lock(mutex_);
    if (timerIsPaused_) {
        timer_->stop();
        return;
    }
    ++tickCount_;
    currentTime_ = static_cast<double>(tickCount_) * kTickInterval;
    previousTime_ = currentTime_;

    // A copy, so that sequences ending during the pass do not disturb the walk.
    const QList<std::shared_ptr<KTSequence>> playing = playingSequences_;
    for (const auto& sequence : playing) {
        if (sequence->state() != KTSequence::StatePlaying)
            continue;
        // One stopped earlier in this pass (by another sequence's callback) must not play again.
        if (!sequence->listedForPlayback_)
            continue;
        const auto next = sequence->nextSlice();
        const double delay = next ? next->timePositionInLoop() : 0.0;
        const double elapsed = currentTime_ - sequence->previousPlayedSliceTime();
        // A delay that is not a number never comes due.
        if (delay - elapsed <= kTimeTolerance)
            sequence->playbackTick();
    }
}

double KTSequenceManager::currentTime() const
{
    std::lock_guard lock(mutex_);
    return currentTime_;
}

double KTSequenceManager::previousTime() const
{
    std::lock_guard lock(mutex_);
    return previousTime_;
}

bool KTSequenceManager::timerIsPaused() const
{
    std::lock_guard lock(mutex_);
    return timerIsPaused_;
}

QList<std::shared_ptr<KTSequence>> KTSequenceManager::playingSequences() const
{
    std::lock_guard lock(mutex_);
    return playingSequences_;
}

QList<std::shared_ptr<KTSequence>> KTSequenceManager::recordingSequences() const
{
    std::lock_guard lock(mutex_);
    return recordingSequences_;
}

double KTMIDINoteLengthToRate(int noteLengthDivisor, double beatsPerMinute)
{
    return 60000.0 / beatsPerMinute * 4.0 / noteLengthDivisor;
}

double rateInSecToTickInterval(double seconds)
{
    return seconds * 1000.0;
}

double rateInMSToTickInterval(double milliseconds)
{
    return milliseconds;
}
