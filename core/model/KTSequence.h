#pragma once
// The base of all sequences: a list of time slices played one at a time on the sequence clock
// (KTSequenceManager), each handed to the player callback once its delay has passed.
//
// Threads: set up on the main thread, ticked on the playback thread. Every accessor takes the
// manager's re-entrant lock, so the state read from any thread is whole.

#include "KTMIDISequenceTimeslice.h"

#include <QList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class KTSequence : public std::enable_shared_from_this<KTSequence> {
public:
    // Called on the playback thread, with the clock's lock held: it must never wait for the main thread.
    using PlayerCallback = std::function<void(const KTMIDISequenceTimeslice&)>;
    enum : qint64 { StateIdle = 0, StatePlaying = 1, StateRecording = 2 };

    KTSequence();
    virtual ~KTSequence();
    KTSequence(const KTSequence&) = delete;
    KTSequence& operator=(const KTSequence&) = delete;

    // Starts playing from the first slice; a sequence without slices stays idle and drops the callback.
    void playWithPlayerCallback(PlayerCallback callback);
    // Takes the sequence off the clock; when this returns no callback of it runs or will run.
    // The state is left as it is.
    void stopPlayback();
    // Plays the next slice and advances; called by the clock's tick only.
    void playbackTick();

    bool autoRepeats() const;
    void setAutoRepeats(bool autoRepeats);
    QList<KTMIDISequenceTimeslice> timeSlices() const;
    void setTimeSlices(const QList<KTMIDISequenceTimeslice>& timeSlices);
    qint64 state() const;
    void setState(qint64 state);
    PlayerCallback playerCallback() const;
    void setPlayerCallback(PlayerCallback callback);
    double previousRecordedTime() const;
    void setPreviousRecordedTime(double time);
    double previousPlayedSliceTime() const;
    void setPreviousPlayedSliceTime(double time);
    double loopPlayStartTime() const;
    void setLoopPlayStartTime(double time);
    quint64 indexInSequence() const;
    void setIndexInSequence(quint64 index);
    double nextTimestamp() const;
    void setNextTimestamp(double timestamp);
    std::optional<KTMIDISequenceTimeslice> nextSlice() const;
    void setNextSlice(const std::optional<KTMIDISequenceTimeslice>& slice);
    std::optional<KTMIDISequenceTimeslice> previouslyRecordedSlice() const;
    void setPreviouslyRecordedSlice(const std::optional<KTMIDISequenceTimeslice>& slice);

protected:
    // The clock's lock, held by every operation that touches the sequence's state.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const;

    bool autoRepeats_ = false;
    QList<KTMIDISequenceTimeslice> timeSlices_;
    qint64 state_ = StateIdle;
    PlayerCallback playerCallback_;
    double previousRecordedTime_ = 0.0;
    double previousPlayedSliceTime_ = 0.0;
    double loopPlayStartTime_ = 0.0;
    quint64 indexInSequence_ = 0;
    double nextTimestamp_ = 0.0;
    std::optional<KTMIDISequenceTimeslice> nextSlice_;
    std::optional<KTMIDISequenceTimeslice> previouslyRecordedSlice_;
};
