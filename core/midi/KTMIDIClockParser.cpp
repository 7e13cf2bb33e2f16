/*
 * Turns MIDI timing-clock ticks into events: a quantum on every tick, a beat every
 * kTicksPerBeatEvent ticks, and a tempo averaged over the last kBpmSmoothingWindow intervals once
 * that many are measured. Events go to the callback given at construction.
 */
#include "KTMIDIClockParser.h"

#include "KTMIDIEvent.h"

KTMIDIClockParser::KTMIDIClockParser(Emit emit) : emit_(std::move(emit))
{
    // One more than the window, since a new interval is pushed before the oldest is erased.
    recentClockIntervals_.reserve(kBpmSmoothingWindow + 1);
}

double KTMIDIClockParser::referenceDateNow()
{
    return KTMIDIEvent::referenceDateNow();
}

void KTMIDIClockParser::handleClockTick(double arrivalTime)
{
    if (lastClockTickTime_) {
        const double interval = arrivalTime - *lastClockTickTime_;
        // Two ticks with one arrival time, or a system clock set back, measure nothing.
        if (interval > 0 && interval <= kLongestClockInterval) {
            recentClockIntervals_.push_back(interval);
            if (recentClockIntervals_.size() > static_cast<std::size_t>(kBpmSmoothingWindow))
                recentClockIntervals_.erase(recentClockIntervals_.begin());
            if (recentClockIntervals_.size() >= static_cast<std::size_t>(kBpmSmoothingWindow)) {
                double sum = 0;
                for (const double measured : recentClockIntervals_)
                    sum += measured;
                // The mean interval times the ticks per quarter note gives seconds per quarter: at
                // 0.025 s per tick and 24 ticks per quarter, a quarter lasts 0.6 s, giving 100
                // BPM.
                const double secondsPerQuarter = sum / static_cast<double>(recentClockIntervals_.size())
                                                 * static_cast<double>(kTicksPerQuarterNote);
                send(Event::tempo(60.0 / secondsPerQuarter));
            }
        }
    }
    // Kept even when the interval was rejected, so the next tick measures from this one.
    lastClockTickTime_ = arrivalTime;

    ++clockTickCount_;
    send(Event::quantum(clockTickCount_));
    if (clockTickCount_ % kTicksPerBeatEvent == 0)
        send(Event::beat());
}

void KTMIDIClockParser::send(const Event& event)
{
    if (emit_)
        emit_(event);
}

void KTMIDIClockParser::reset()
{
    clockTickCount_ = 0;
    recentClockIntervals_.clear();
    lastClockTickTime_.reset();
}
