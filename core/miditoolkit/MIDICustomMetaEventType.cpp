/*
 * Checks a raw type byte against the named kinds and gives each kind its display text.
 * fromRawValue is the checked path from a byte to a MIDICustomMetaEventType.
 */
#include "MIDICustomMetaEventType.h"

std::optional<MIDICustomMetaEventType> MIDICustomMetaEventType::fromRawValue(std::uint8_t raw)
{
    // Listing each case keeps a byte such as 0x0B or 0x30, which fits the enumeration's base type
    // but has no name, from becoming a Value; such bytes give none.
    switch (raw) {
    case sequenceNumber:
    case textEvent:
    case copyright:
    case trackName:
    case instrumentName:
    case lyric:
    case marker:
    case cuePoint:
    case programName:
    case devicePortName:
    case metaEvent10:
    case metaEvent12:
    case channelPrefix:
    case midiPort:
    case endOfTrack:
    case setTempo:
    case smtpeOffset:
    case timeSignature:
    case keySignature:
    case sequencerSpecificMetaEvent:
        return MIDICustomMetaEventType(static_cast<Value>(raw));
    default:
        return std::nullopt;
    }
}

QString MIDICustomMetaEventType::description() const
{
    // Every Value has a case here; the empty string after the switch is reached only by a value
    // outside the enumeration.
    switch (value_) {
    case sequenceNumber:
        return QStringLiteral("Sequence Number");
    case textEvent:
        return QStringLiteral("Text Event");
    case copyright:
        return QStringLiteral("Copyright");
    case trackName:
        return QStringLiteral("Track Name");
    case instrumentName:
        return QStringLiteral("Instrument Name");
    case lyric:
        return QStringLiteral("Lyric");
    case marker:
        return QStringLiteral("Marker");
    case cuePoint:
        return QStringLiteral("Cue Point");
    case programName:
        return QStringLiteral("Program Name");
    case devicePortName:
        return QStringLiteral("Device (Port) Name");
    case metaEvent10:
        return QStringLiteral("Meta Event 10");
    case metaEvent12:
        return QStringLiteral("Meta Event 12");
    case channelPrefix:
        return QStringLiteral("Channel Prefix");
    case midiPort:
        return QStringLiteral("MIDI Port");
    case endOfTrack:
        return QStringLiteral("End of Track");
    case setTempo:
        return QStringLiteral("Set Tempo");
    case smtpeOffset:
        return QStringLiteral("SMPTE Offset");
    case timeSignature:
        return QStringLiteral("Time Signature");
    case keySignature:
        return QStringLiteral("Key Signature");
    case sequencerSpecificMetaEvent:
        return QStringLiteral("Sequence Specific");
    }
    return {};
}
