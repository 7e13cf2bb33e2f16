/*
 * Maps the upper four bits of a status byte to one of the seven channel kinds, and gives each kind
 * its text and message length.
 */
#include "MIDIStatusType.h"

std::optional<MIDIStatusType> MIDIStatusType::fromValue(int value)
{
    if (value < noteOff || value > pitchWheel)
        return std::nullopt;
    return MIDIStatusType(static_cast<Value>(value));
}

std::optional<MIDIStatusType> MIDIStatusType::from(std::uint8_t byte)
{
    // Example: 0x93 >> 4 is 9, which is noteOn. 0xF8 >> 4 is 15 and 0x45 >> 4 is 4; both are
    // outside 8 to 14, so neither has a kind.
    return fromValue(byte >> 4);
}

QString MIDIStatusType::description() const
{
    switch (value_) {
    case noteOff:
        return QStringLiteral("Note Off");
    case noteOn:
        return QStringLiteral("Note On");
    case polyphonicAftertouch:
        return QStringLiteral("Polyphonic Aftertouch / Pressure");
    case controllerChange:
        return QStringLiteral("Control Change");
    case programChange:
        return QStringLiteral("Program Change");
    case channelAftertouch:
        return QStringLiteral("Channel Aftertouch / Pressure");
    case pitchWheel:
        return QStringLiteral("Pitch Wheel");
    }
    return {};
}

int MIDIStatusType::length() const
{
    // Program change and channel aftertouch carry one data byte; the other five kinds carry two.
    return value_ == programChange || value_ == channelAftertouch ? 2 : 3;
}
