/*
 * Builds a VXMIDIControllerSignal, names its signal type, and turns it into and back from its
 * dictionary form. The key constants below are shared by dictionary() and initFromDictionary(), so
 * a written map reads back into the same fields, except uniqueID, which is never written.
 */
#include "VXMIDIControllerSignal.h"

#include "KTMIDIAttribute.h"
#include "KTPeerDictionary.h"

namespace {
const QString kSignalKind = QStringLiteral("type");
const QString kSignalChannelNumber = QStringLiteral("channelNumber");
const QString kSignalControllerNumber = QStringLiteral("controllerNumber");
const QString kSignalValue = QStringLiteral("value");
const QString kSignalAttribute = QStringLiteral("attribute");
}  // namespace

// The signal keeps its default type of control change and has no attribute.
std::shared_ptr<VXMIDIControllerSignal> VXMIDIControllerSignal::VXMIDIControllerSignalWithChannel(
    quint64 channel, quint64 controller, quint64 value, std::optional<QString> uniqueID)
{
    auto signal = std::make_shared<VXMIDIControllerSignal>();
    signal->channelNumber_ = channel;
    signal->controllerNumber_ = controller;
    signal->value_ = value;
    signal->uniqueID_ = std::move(uniqueID);
    return signal;
}

std::optional<QString> VXMIDIControllerSignal::titleForSignalType(std::uint8_t signalType)
{
    switch (signalType) {
    case SignalTypeControlChange:
        return QStringLiteral("CC");
    case SignalTypeNote:
        return QStringLiteral("Note");
    case SignalTypeProgramChange:
        return QStringLiteral("PC");
    case SignalTypePitchBend:
        return QStringLiteral("Pitch");
    default:
        return std::nullopt;
    }
}

QVariantMap VXMIDIControllerSignal::dictionary() const
{
    // The type is stored as a uint, so the map holds a number rather than a character.
    QVariantMap dictionary{{kSignalKind, uint(type_)},
                           {kSignalChannelNumber, channelNumber_},
                           {kSignalControllerNumber, controllerNumber_},
                           {kSignalValue, value_}};
    // "attribute" is written only when one is set.
    if (attribute_)
        dictionary.insert(kSignalAttribute, attribute_->dictionary());
    return dictionary;
}

void VXMIDIControllerSignal::initFromDictionary(const QVariantMap& dictionary)
{
    using namespace KTPeerDictionary;
    // A missing key reads as 0.
    channelNumber_ = unsignedForKey(dictionary, kSignalChannelNumber).value_or(0);
    controllerNumber_ = unsignedForKey(dictionary, kSignalControllerNumber).value_or(0);
    value_ = unsignedForKey(dictionary, kSignalValue).value_or(0);
    // Only the low 8 bits are kept: for example, 257 becomes 1, which is a note.
    type_ = static_cast<std::uint8_t>(unsignedForKey(dictionary, kSignalKind).value_or(0) & 0xFF);
    // The attribute is cleared first, so a map without "attribute" does not keep the earlier one.
    attribute_.reset();
    if (const auto attribute = dictionaryForKey(dictionary, kSignalAttribute))
        attribute_ = KTSerializeableFromDictionary<KTMIDIAttribute>(*attribute);
}

QString VXMIDIControllerSignal::description() const
{
    // A missing uniqueID or an unknown type prints "(null)". The last arg call fills both %3 and
    // %4.
    return QStringLiteral("VXMIDIControllerSignal channel: %1 controller: %2 uniqueID: %3 signalType: %4")
        .arg(channelNumber_)
        .arg(controllerNumber_)
        .arg(uniqueID_.value_or(QStringLiteral("(null)")), titleForSignalType(type_).value_or(QStringLiteral("(null)")));
}
