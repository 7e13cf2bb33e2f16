/*
 * Names MIDI signal types and stores an attribute's signal type in the one-key dictionary form.
 */
#include "KTMIDIAttribute.h"

#include "KTPeerDictionary.h"
#include "VXMIDIControllerSignal.h"

namespace {
const QString kAttributeSignalType = QStringLiteral("signalType");
}  // namespace

QString KTMIDIAttribute::singalToString(std::uint8_t signalType)
{
    switch (signalType) {
    case VXMIDIControllerSignal::SignalTypeControlChange:
        return QStringLiteral("Control Change");
    case VXMIDIControllerSignal::SignalTypeNote:
        return QStringLiteral("Note");
    case VXMIDIControllerSignal::SignalTypeProgramChange:
        return QStringLiteral("Program Change");
    case VXMIDIControllerSignal::SignalTypePitchBend:
        return QStringLiteral("Pitchbend");
    default:
        return QString();
    }
}

QVariantMap KTMIDIAttribute::dictionary() const
{
    // Widened to uint so the QVariant holds an unsigned number rather than a char.
    return {{kAttributeSignalType, uint(signalType_)}};
}

void KTMIDIAttribute::initFromDictionary(const QVariantMap& dictionary)
{
    // A missing or unreadable value becomes 0. Masking keeps the low 8 bits, so a value of 257
    // would become 1.
    signalType_ = static_cast<std::uint8_t>(KTPeerDictionary::unsignedForKey(dictionary, kAttributeSignalType).value_or(0) & 0xFF);
}

QString KTMIDIAttribute::uniqueIdentifier() const
{
    // An unlisted type has the empty name, so its identifier is just "-".
    return singalToString(signalType_) + QLatin1Char('-');
}
