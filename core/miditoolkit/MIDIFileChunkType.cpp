/*
 * Converts between the two chunk types and their four letters; any other letters give no type.
 */
#include "MIDIFileChunkType.h"

std::optional<MIDIFileChunkType> MIDIFileChunkType::fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("MTrk"))
        return MIDIFileChunkType(track);
    if (raw == QLatin1String("MThd"))
        return MIDIFileChunkType(header);
    return std::nullopt;
}

QString MIDIFileChunkType::rawValue() const
{
    // Any value but track reads as MThd.
    return value_ == track ? QStringLiteral("MTrk") : QStringLiteral("MThd");
}
