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
#include <utility>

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

    bool autoRepeats() const { return locked(autoRepeats_); }
    void setAutoRepeats(bool autoRepeats) { setLocked(autoRepeats_, autoRepeats); }
    QList<KTMIDISequenceTimeslice> timeSlices() const { return locked(timeSlices_); }
    void setTimeSlices(const QList<KTMIDISequenceTimeslice>& timeSlices) { setLocked(timeSlices_, timeSlices); }
    qint64 state() const { return locked(state_); }
    void setState(qint64 state) { setLocked(state_, state); }
    PlayerCallback playerCallback() const { return locked(playerCallback_); }
    void setPlayerCallback(PlayerCallback callback) { setLocked(playerCallback_, std::move(callback)); }
    double previousRecordedTime() const { return locked(previousRecordedTime_); }
    void setPreviousRecordedTime(double time) { setLocked(previousRecordedTime_, time); }
    double previousPlayedSliceTime() const { return locked(previousPlayedSliceTime_); }
    void setPreviousPlayedSliceTime(double time) { setLocked(previousPlayedSliceTime_, time); }
    double loopPlayStartTime() const { return locked(loopPlayStartTime_); }
    void setLoopPlayStartTime(double time) { setLocked(loopPlayStartTime_, time); }
    quint64 indexInSequence() const { return locked(indexInSequence_); }
    void setIndexInSequence(quint64 index) { setLocked(indexInSequence_, index); }
    double nextTimestamp() const { return locked(nextTimestamp_); }
    void setNextTimestamp(double timestamp) { setLocked(nextTimestamp_, timestamp); }
    std::optional<KTMIDISequenceTimeslice> nextSlice() const { return locked(nextSlice_); }
    void setNextSlice(const std::optional<KTMIDISequenceTimeslice>& slice) { setLocked(nextSlice_, slice); }
    std::optional<KTMIDISequenceTimeslice> previouslyRecordedSlice() const { return locked(previouslyRecordedSlice_); }
    void setPreviouslyRecordedSlice(const std::optional<KTMIDISequenceTimeslice>& slice)
    {
        setLocked(previouslyRecordedSlice_, slice);
    }

protected:
    // The clock's lock, held by every operation that touches the sequence's state.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const;
    template <class T>
    T locked(const T& field) const
    {
        const auto held = lock();
        return field;
    }
    template <class T, class U>
    void setLocked(T& field, U&& value)
    {
        const auto held = lock();
        field = std::forward<U>(value);
    }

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

private:
    friend class KTSequenceManager;
    // Whether the manager lists the sequence for playback, kept by the manager under its lock so
    // that a tick asks in constant time rather than by scanning its list.
    bool listedForPlayback_ = false;
};
