/*
 * Formats a slice for logs: its positions (or "(null)" for a pause), then its delay and timestamp
 * to six decimals.
 */
#include "KTMIDISequenceTimeslice.h"

#include "KTModelText.h"

QString KTMIDISequenceTimeslice::description() const
{
    return QStringLiteral("KTMIDISequenceTimeslice: rangePosition: %1 timePositionInLoop:%2 timestamp: %3")
        .arg(rangePosition_ ? KTModelText::numberListText(*rangePosition_) : QStringLiteral("(null)"))
        .arg(timePositionInLoop_, 0, 'f', 6)
        .arg(timestamp_, 0, 'f', 6);
}
