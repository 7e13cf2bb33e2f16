#include "MIDITempoListener.h"

#include "MIDIClockListener.h"
#include "MIDISystemCommand.h"
#include "MIDISystemRealTimeListener.h"
#include "MIDITimeout.h"

#include <cmath>

namespace {

// A fixed offset carried by every measured tempo: at 120 bpm the clock interval is 20,833.33 µs
// and the measure 120.055. The histories, the average and the text all include it.
constexpr double kBpmOffset = 0.055;
// Where on the recent stretch of tempo samples the fitted line is read.
constexpr float kRegressionRatio = 0.8f;

}  // namespace

MIDITempoListener::MIDITempoListener(double smoothing, int bpmHistoryLimit)
    : MIDITempoListener(smoothing, bpmHistoryLimit, TimeSource{})
{
}

MIDITempoListener::MIDITempoListener(double smoothing, int bpmHistoryLimit, TimeSource timeSource)
    : srtListener_(std::make_shared<MIDISystemRealTimeListener>())
    , bpmAveraging_(bpmHistoryLimit)
    , tickSmoothing_(smoothing)
    , bpmSmoothing_(smoothing)
    , timeSource_(std::move(timeSource))
{
    clockListener_ = MIDIClockListener::create(srtListener_, BEAT_TICKS, *this);
    fetchTimebaseIfNeeded();
    clockTimeout_ = std::make_unique<MIDITimeout>(timeSource_.clockTimeoutInterval, true, [] {}, [this] { clockTimedOut(); });
}

MIDITempoListener::~MIDITempoListener()
{
    clockTimeout_.reset();
    clockListener_.reset();
}

void MIDITempoListener::fetchTimebaseIfNeeded()
{
    if (timebaseInfo_.denom == 0 && timeSource_.timebaseInfo)
        timebaseInfo_ = timeSource_.timebaseInfo();
}

void MIDITempoListener::receivedMIDISystemCommand(const std::vector<std::uint8_t>& data, PortID portID, TimeStamp timeStamp)
{
    if (data.empty())
        return;
    switch (data.front()) {
    case MIDISystemCommand::stop:
        // Every held time goes, the last one too: the first clock after the stop must not measure
        // the whole pause as one interval.
        clockEvents_.clear();
        break;
    case MIDISystemCommand::start:
        resetClockEventsLeavingOne();
        break;
    case MIDISystemCommand::clock:
        clockTimeout_->mainthreadSuccessCall();
        // The time-out falls due one interval after the last clock, unless another comes first.
        clockTimeout_->perform([this, timeStamp] { receivedClock(timeStamp); });
        break;
    default:
        break;
    }
    if (const auto srt = srtListener_)
        srt->receivedMIDISystemCommand(data, portID, timeStamp);
}

void MIDITempoListener::receivedClock(TimeStamp timeStamp)
{
    if (!isIncomingClockActive()) {
        tempoObservers_.forEach([](MIDITempoObserver& observer) { observer.midiClockLeaderMode(); });
        setIsIncomingClockActive(true);
    }
    const std::uint64_t time = timeStamp.value_or(0);
    clockEvents_.push_back(time);
    analyze();
    if (const auto clock = clockListener_)
        clock->receivedClockQuantum(time);
}

void MIDITempoListener::clockTimedOut()
{
    if (isIncomingClockActive())
        tempoObservers_.forEach([](MIDITempoObserver& observer) { observer.midiClockLeaderEnabled(); });
    setIsIncomingClockActive(false);
    // As after a stop: when clock comes back, the silence is not one clock interval.
    clockEvents_.clear();
}

void MIDITempoListener::analyze()
{
    if (clockEvents_.size() < 2)
        return;
    const std::uint64_t previous = clockEvents_[clockEvents_.size() - 2];
    const std::uint64_t last = clockEvents_.back();
    fetchTimebaseIfNeeded();
    if (previous == 0 || last <= previous || timebaseInfo_.denom == 0) {
        // Nothing to measure (a time missing or out of order); only the last time can still count.
        resetClockEventsLeavingOne();
        return;
    }

    // The product of a 64-bit interval and a 32-bit numerator needs up to 96 bits; long double
    // keeps it without wrapping.
    const long double ticks = static_cast<long double>(last - previous) * timebaseInfo_.numer;
    const double intervalMicroseconds = static_cast<double>(ticks / (static_cast<long double>(timebaseInfo_.denom) * oneThousand));
    const double bpm = 1000000.0 / intervalMicroseconds / BEAT_TICKS * 60 + kBpmOffset;

    resetClockEventsLeavingOne();
    if (!std::isfinite(bpm))
        return;
    bpmStats_.record(last, bpm);

    double predicted = 0;
    if (const auto& line = bpmStats_.lineFn()) {
        const std::uint64_t t = bpmStats_.regressionTime(kRegressionRatio);
        predicted = line->slope * static_cast<double>(t) + line->c;
    }
    // A line that says nothing (not a number, infinite, not above 0) leaves the measured tempo.
    const double value = std::isfinite(predicted) && predicted > 0 ? predicted : bpm;

    setTempo(bpmAveraging_.record(value).avg);
    const QString text = QString::asprintf("%3.2f", tempo());
    if (text != tempoString()) {
        setTempoString(text);
        const double bpmNow = tempo();
        tempoObservers_.forEach([&](MIDITempoObserver& observer) { observer.receivedTempo(bpmNow, text); });
    }
}

void MIDITempoListener::resetClockEventsLeavingOne()
{
    if (clockEvents_.size() < 2)
        return;
    clockEvents_.erase(clockEvents_.begin(), clockEvents_.end() - 1);
}

void MIDITempoListener::resetClockEventsLeavingHalf()
{
    if (clockEvents_.size() < 2)
        return;
    clockEvents_.erase(clockEvents_.begin(), clockEvents_.begin() + static_cast<std::ptrdiff_t>(clockEvents_.size() / 2));
}

void MIDITempoListener::resetClockEventsLeavingNone()
{
    if (clockEvents_.size() < 2)
        return;
    clockEvents_.clear();
}
