#pragma once
// The process's sequence clock. A playback thread ("com.velmoraapps.velmora.playback", a serial
// queue with its own loop) runs a 1 ms precise timer while anything plays or records; each tick
// that finds the clock running adds exactly 0.001 s to currentTime(), however late it fires, and
// hands every playing sequence its next slice once that slice's delay has passed. While nothing
// plays or records the timer is stopped and the clock keeps its time.
//
// Threads: the main thread starts and stops sequences; the playback thread ticks them and calls
// their player callbacks. One re-entrant lock (mutex()) guards the lists, the clock and the
// sequences' state; a tick holds it for its whole pass, callbacks included. So once
// requestStopPlayback() (or KTSequence::stopPlayback()) returns, no callback of that sequence is
// running or will run. A player callback must never wait for the main thread.

#include <QList>

#include <memory>
#include <mutex>

class KTSequence;
class KTSerialQueue;
class QTimer;

class KTSequenceManager {
public:
    // Due-time comparisons allow this much (seconds) for the rounding of counted ticks.
    static constexpr double kTimeTolerance = 1e-9;
    static constexpr double kTickInterval = 0.001;

    // Created on first use, which starts the playback thread; lives for the rest of the process.
    // The playback thread is stopped as the application object goes (KTSerialQueue); from then
    // on nothing plays.
    static KTSequenceManager* sharedInstance();

    void requestPlayback(const std::shared_ptr<KTSequence>& sequence);
    void requestStopPlayback(const KTSequence* sequence);
    void requestStopPlayback(const std::shared_ptr<KTSequence>& sequence) { requestStopPlayback(sequence.get()); }
    void requestRecord(const std::shared_ptr<KTSequence>& sequence);
    void requestStopRecording(const KTSequence* sequence);
    void requestStopRecording(const std::shared_ptr<KTSequence>& sequence) { requestStopRecording(sequence.get()); }
    bool shouldPauseTimer() const;
    void cancelAllSequences();
    // True while the sequence is listed for playback.
    bool isPlaying(const KTSequence* sequence) const;

    // The tick; called by the timer on the playback thread only.
    void timerCalled();

    double currentTime() const;
    double previousTime() const;
    bool timerIsPaused() const;
    QList<std::shared_ptr<KTSequence>> playingSequences() const;
    QList<std::shared_ptr<KTSequence>> recordingSequences() const;
    // Lives on the playback thread; touch it only there.
    QTimer* timer() const { return timer_; }
    KTSerialQueue* playbackQueue() const { return playbackQueue_.get(); }
    std::recursive_mutex& mutex() const { return mutex_; }

    KTSequenceManager(const KTSequenceManager&) = delete;
    KTSequenceManager& operator=(const KTSequenceManager&) = delete;

private:
    KTSequenceManager();
    ~KTSequenceManager();
    // Both lists keep the clock running; a sequence may be listed more than once.
    void appendRunning(QList<std::shared_ptr<KTSequence>>& list, const std::shared_ptr<KTSequence>& sequence);
    void removeRunning(QList<std::shared_ptr<KTSequence>>& list, const KTSequence* sequence);
    void pauseIfIdle();
    void updateTimer();
    void scheduleTimerUpdate();

    mutable std::recursive_mutex mutex_;
    bool timerIsPaused_ = true;
    QList<std::shared_ptr<KTSequence>> playingSequences_;
    QList<std::shared_ptr<KTSequence>> recordingSequences_;
    // Whole ticks counted while running; currentTime is derived from it so that no error accumulates.
    quint64 tickCount_ = 0;
    double currentTime_ = 0.0;
    double previousTime_ = 0.0;
    std::unique_ptr<KTSerialQueue> playbackQueue_;
    QTimer* timer_ = nullptr;
};

// Milliseconds of one 1/n note at the given tempo, four beats making a whole note.
double KTMIDINoteLengthToRate(int noteLengthDivisor, double beatsPerMinute);
double rateInSecToTickInterval(double seconds);
double rateInMSToTickInterval(double milliseconds);
