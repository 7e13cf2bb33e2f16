#pragma once
// The entry point for an external MIDI clock. Fed system messages, it measures the tempo from the
// times of consecutive clock messages (24 per quarter note), notices when clock stops arriving (no
// clock for the time-out, 1.6 s), drives its clock listener and passes every system message on to
// its real-time listener. Of the listener operations only the system command does anything.
//
// Threads: call it on the main thread (the owner of a MIDI input hands its messages there with a
// queued call): the clock time-out also runs there, and the listeners take no lock.
//
// Time stamps are host times as MIDIListener has them; timebaseInfo turns host ticks into
// nanoseconds (1/1 here, where host time is already in nanoseconds). Tests choose the time stamps,
// the timebase and a shorter time-out through TimeSource.

#include "BPMHistoryAveraging.h"
#include "BPMHistoryStatistics.h"
#include "MIDIListener.h"
#include "MIDIObserverList.h"
#include "MIDITempoObserver.h"
#include "ValueSmoothing.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MIDIClockListener;
class MIDISystemRealTimeListener;
class MIDITimeout;

// host ticks × numer / denom = nanoseconds; a denom of 0 means not fetched yet.
struct MIDITimebaseInfo {
    std::uint32_t numer = 0;
    std::uint32_t denom = 0;
};

class MIDITempoListener : public MIDIListener {
public:
    static constexpr double kClockTimeoutInterval = 1.6;
    // Clock messages per beat, and nanoseconds per microsecond, in the tempo formula.
    static constexpr int BEAT_TICKS = 24;
    static constexpr std::uint64_t oneThousand = 1000;
    // The analysis works on the last two clock times.
    static constexpr int clockEventLimit = 2;

    struct TimeSource {
        // The host clock's timebase, asked for when the listener's own is not known yet.
        std::function<MIDITimebaseInfo()> timebaseInfo = [] { return MIDITimebaseInfo{1, 1}; };
        // Seconds without a clock message before incoming clock counts as ended.
        double clockTimeoutInterval = kClockTimeoutInterval;
    };

    MIDITempoListener(double smoothing, int bpmHistoryLimit);
    MIDITempoListener(double smoothing, int bpmHistoryLimit, TimeSource timeSource);
    ~MIDITempoListener() override;
    MIDITempoListener(const MIDITempoListener&) = delete;
    MIDITempoListener& operator=(const MIDITempoListener&) = delete;

    virtual std::shared_ptr<MIDIClockListener> clockListener() const { return clockListener_; }
    virtual void setClockListener(std::shared_ptr<MIDIClockListener> listener) { clockListener_ = std::move(listener); }
    virtual std::shared_ptr<MIDISystemRealTimeListener> srtListener() const { return srtListener_; }
    virtual void setSrtListener(std::shared_ptr<MIDISystemRealTimeListener> listener) { srtListener_ = std::move(listener); }
    // The last tempo text shown to observers ("%3.2f").
    virtual QString tempoString() const { return tempoString_; }
    virtual void setTempoString(const QString& text) { tempoString_ = text; }
    // The averaged tempo in beats per minute.
    virtual double tempo() const { return tempo_; }
    virtual void setTempo(double bpm) { tempo_ = bpm; }
    virtual bool isIncomingClockActive() const { return isIncomingClockActive_; }
    virtual void setIsIncomingClockActive(bool active) { isIncomingClockActive_ = active; }

    void addObserver(const std::shared_ptr<MIDITempoObserver>& observer) { tempoObservers_.add(observer); }
    void removeObserver(const MIDITempoObserver& observer) { tempoObservers_.remove(observer); }
    void removeAllObservers() { tempoObservers_.removeAll(); }

    void receivedMIDISystemCommand(const std::vector<std::uint8_t>& data, PortID portID, TimeStamp timeStamp) override;

    // Measures the interval between the last two clock times into the tempo.
    void analyze();
    // Each does nothing while fewer than two times are held.
    void resetClockEventsLeavingOne();
    void resetClockEventsLeavingHalf();
    void resetClockEventsLeavingNone();

    // The held clock times, oldest first.
    const std::vector<std::uint64_t>& clockEvents() const { return clockEvents_; }
    void setClockEvents(std::vector<std::uint64_t> times) { clockEvents_ = std::move(times); }
    const BPMHistoryStatistics& bpmStats() const { return bpmStats_; }
    const BPMHistoryAveraging& bpmAveraging() const { return bpmAveraging_; }
    const ValueSmoothing& tickSmoothing() const { return tickSmoothing_; }
    const ValueSmoothing& bpmSmoothing() const { return bpmSmoothing_; }

private:
    void receivedClock(TimeStamp timeStamp);
    void clockTimedOut();
    void fetchTimebaseIfNeeded();

    std::shared_ptr<MIDIClockListener> clockListener_;
    std::shared_ptr<MIDISystemRealTimeListener> srtListener_;
    MIDIObserverList<MIDITempoObserver> tempoObservers_;
    QString tempoString_;
    double tempo_ = 0;
    std::vector<std::uint64_t> clockEvents_;
    BPMHistoryStatistics bpmStats_;
    BPMHistoryAveraging bpmAveraging_;
    MIDITimebaseInfo timebaseInfo_;
    ValueSmoothing tickSmoothing_;
    ValueSmoothing bpmSmoothing_;
    std::unique_ptr<MIDITimeout> clockTimeout_;
    bool isIncomingClockActive_ = false;
    TimeSource timeSource_;
};
