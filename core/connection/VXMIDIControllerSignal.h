#pragma once
// A MIDI target with its signal type, in the dictionary form:
//   "type" (0 control change, 1 note, 2 program change, 3 pitch bend), "channelNumber",
//   "controllerNumber", "value" (numbers, always written) and "attribute" (the KTMIDIAttribute's
//   dictionary, when there is one). uniqueID is not written.
// KTCentralTransmissionManager::sendSignal() sends one.

#include "KTSerializeable.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class KTMIDIAttribute;

class VXMIDIControllerSignal : public KTSerializeable {
public:
    // Values of type (and of KTMIDIAttribute::signalType).
    enum : std::uint8_t {
        SignalTypeControlChange = 0,
        SignalTypeNote = 1,
        SignalTypeProgramChange = 2,
        SignalTypePitchBend = 3,
    };

    // The given fields, type 0 (control change).
    static std::shared_ptr<VXMIDIControllerSignal> VXMIDIControllerSignalWithChannel(
        quint64 channel, quint64 controller, quint64 value = 0, std::optional<QString> uniqueID = std::nullopt);

    // "CC", "Note", "PC", "Pitch"; nothing for another type.
    static std::optional<QString> titleForSignalType(std::uint8_t signalType);

    QVariantMap dictionary() const override;
    // Each present key through its whole-number value ("type": its low 8 bits); a value that is no
    // whole number is logged and left at 0. "attribute" becomes a new KTMIDIAttribute.
    void initFromDictionary(const QVariantMap& dictionary) override;

    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }
    quint64 channelNumber() const { return channelNumber_; }
    void setChannelNumber(quint64 channelNumber) { channelNumber_ = channelNumber; }
    quint64 controllerNumber() const { return controllerNumber_; }
    void setControllerNumber(quint64 controllerNumber) { controllerNumber_ = controllerNumber; }
    quint64 value() const { return value_; }
    void setValue(quint64 value) { value_ = value; }
    const std::shared_ptr<KTMIDIAttribute>& attribute() const { return attribute_; }
    void setAttribute(std::shared_ptr<KTMIDIAttribute> attribute) { attribute_ = std::move(attribute); }
    const std::optional<QString>& uniqueID() const { return uniqueID_; }
    void setUniqueID(std::optional<QString> uniqueID) { uniqueID_ = std::move(uniqueID); }

    QString description() const;

private:
    std::uint8_t type_ = SignalTypeControlChange;
    quint64 channelNumber_ = 0;
    quint64 controllerNumber_ = 0;
    quint64 value_ = 0;
    std::shared_ptr<KTMIDIAttribute> attribute_;
    std::optional<QString> uniqueID_;
};
