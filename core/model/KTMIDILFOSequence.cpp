/*
 * Builds a sequence that samples a cosine at each i from 1 up to duration. Each sample is mapped
 * to the container's MIDI value, and a slice is kept only when that value changes from the
 * previous sample.
 */
#include "KTMIDILFOSequence.h"

#include "KTMidiRangeContainer.h"

#include <cmath>
#include <numbers>

std::shared_ptr<KTMIDILFOSequence> KTMIDILFOSequence::sequenceWithRangeContainer(
    const std::shared_ptr<KTMidiRangeContainer>& rangeContainer, const std::shared_ptr<KTMidiRangeContainer>& previousRC,
    double startRange, double endRange, double duration)
{
    auto sequence = makeForContainer<KTMIDILFOSequence>(rangeContainer, previousRC);
    sequence->startRange_ = startRange;
    sequence->endRange_ = endRange;
    sequence->duration_ = duration;
    // An endless sweep would never finish being computed.
    if (!(duration > 0.0) || !std::isfinite(duration))
        return sequence;

    QList<KTMIDISequenceTimeslice> slices;
    double previousValue = -1.0;
    // Example: duration 4 samples i = 1 to 4. i = 1 gives the midpoint, i = 2 gives endRange
    // (cosine -1), and i = 4 gives startRange (cosine 1).
    for (double i = 1.0;; i += 1.0) {
        const double position =
            endRange + (std::cos(2.0 * std::numbers::pi * i / duration) + 1.0) / 2.0 * (startRange - endRange);
        const double value = rangeContainer
                                 ? static_cast<double>(rangeContainer->midiValueFromRangeNumber(position).value_or(0))
                                 : 0.0;
        if (value != previousValue)
            slices.append(KTMIDISequenceTimeslice(QList<double>{position}, i == 1.0 ? 0.0 : 0.001));
        previousValue = value;
        if (!(i < duration))
            break;
    }
    sequence->setTimeSlices(slices);
    return sequence;
}
