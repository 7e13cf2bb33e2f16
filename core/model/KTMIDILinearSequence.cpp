/*
 * Builds a one-shot sequence that moves a range container from its current first position to
 * endRange. The speed is set by duration over the full distance from start to end. The move uses
 * up to kMaxSlices evenly timed slices.
 */
#include "KTMIDILinearSequence.h"

#include "KTMidiRangeContainer.h"
#include "KTSequenceManager.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<KTMIDILinearSequence> KTMIDILinearSequence::sequenceWithRangeContainer(
    const std::shared_ptr<KTMidiRangeContainer>& rangeContainer, const std::shared_ptr<KTMidiRangeContainer>& previousRC,
    double startRange, double endRange, double duration)
{
    auto sequence = makeForContainer<KTMIDILinearSequence>(rangeContainer, previousRC);
    sequence->startRange_ = startRange;
    sequence->endRange_ = endRange;
    sequence->duration_ = duration;
    sequence->setAutoRepeats(false);

    // Example: start 0, end 10 and duration 2 give 0.2 seconds per unit, so a move from a current
    // position of 5 takes 1 second.
    const double secondsPerUnit = duration / std::fabs(endRange - startRange);
    double current = 0.0;
    if (rangeContainer) {
        const auto position = rangeContainer->currentRangePosition();
        if (position && !position->isEmpty())
            current = position->constFirst();
    }

    QList<KTMIDISequenceTimeslice> slices;
    // Equal start and end, or a duration without a finite value, give no usable speed: arrive in
    // one step instead of hanging on an endless delay.
    if (!std::isfinite(duration) || !std::isfinite(secondsPerUnit)) {
        slices.append(KTMIDISequenceTimeslice(QList<double>{endRange}, 0.0));
        sequence->setTimeSlices(slices);
        return sequence;
    }

    const double remaining = endRange - current;
    const double time = std::fabs(secondsPerUnit * remaining);
    // One step per millisecond, capped: the 1-second move above would need 1000 steps, is cut to
    // 128, and so has a delay of 1/128 seconds.
    double steps = std::min(1000.0 * time, kMaxSlices);
    if (std::isnan(steps))
        steps = kMaxSlices;
    // A container already at endRange gives zero steps and an empty sequence.
    if (!(steps > 0.0))
        return sequence;

    const double delay = time / steps;
    // 50.5 steps make 51 slices; 75 steps that come out as 75.00000000001 still make 75.
    const auto count = std::max<qsizetype>(
        1, static_cast<qsizetype>(std::ceil(steps - KTSequenceManager::kTimeTolerance * 1000.0)));
    slices.reserve(count);
    for (qsizetype i = 1; i <= count; ++i) {
        const double fraction = std::min(static_cast<double>(i) / steps, 1.0);
        // The last slice is set to exactly endRange, so rounding in the interpolation cannot leave
        // it short.
        const double position = i == count ? endRange : current + fraction * remaining;
        slices.append(KTMIDISequenceTimeslice(QList<double>{position}, i == 1 ? 0.0 : delay));
    }
    sequence->setTimeSlices(slices);
    return sequence;
}

void KTMIDILinearSequence::defaultTick() {}
