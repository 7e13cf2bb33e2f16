#include "VXMIDIControllerSignal.h"

#include "KTMIDIAttribute.h"
#include "KTPeerDictionary.h"

namespace {
const QString kType = QStringLiteral("type");
const QString kChannelNumber = QStringLiteral("channelNumber");
const QString kControllerNumber = QStringLiteral("controllerNumber");
const QString kValue = QStringLiteral("value");
const QString kAttribute = QStringLiteral("attribute");
}  // namespace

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
    QVariantMap dictionary{{kType, uint(type_)},
                           {kChannelNumber, channelNumber_},
                           {kControllerNumber, controllerNumber_},
                           {kValue, value_}};
    if (attribute_)
        dictionary.insert(kAttribute, attribute_->dictionary());
    return dictionary;
}

void VXMIDIControllerSignal::initFromDictionary(const QVariantMap& dictionary)
{
    using namespace KTPeerDictionary;
    channelNumber_ = unsignedForKey(dictionary, kChannelNumber).value_or(0);
    controllerNumber_ = unsignedForKey(dictionary, kControllerNumber).value_or(0);
    value_ = unsignedForKey(dictionary, kValue).value_or(0);
    type_ = static_cast<std::uint8_t>(unsignedForKey(dictionary, kType).value_or(0) & 0xFF);
    attribute_.reset();
    if (const auto attribute = dictionaryForKey(dictionary, kAttribute))
        attribute_ = KTSerializeableFromDictionary<KTMIDIAttribute>(*attribute);
}

QString VXMIDIControllerSignal::description() const
{
    return QStringLiteral("VXMIDIControllerSignal channel: %1 controller: %2 uniqueID: %3 signalType: %4")
        .arg(channelNumber_)
        .arg(controllerNumber_)
        .arg(uniqueID_.value_or(QStringLiteral("(null)")), titleForSignalType(type_).value_or(QStringLiteral("(null)")));
}
