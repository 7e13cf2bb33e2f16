/*
 * Parses one meta event from raw track bytes and renders its text and description.
 */
#include "MIDICustomMetaEvent.h"

#include "MIDIHelper.h"
#include "MIDIVariableLengthQuantity.h"

#include <algorithm>

// Example: FF 03 05 followed by the five bytes of "Piano" gives trackName with a one-byte length
// field and length 5. whole is then 8, and data keeps all 8 bytes. If only 6 bytes were given,
// data keeps those 6 and length stays 5.
std::optional<MIDICustomMetaEvent> MIDICustomMetaEvent::fromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 3 || bytes[0] != 0xFF)
        return std::nullopt;
    const std::optional<MIDICustomMetaEventType> type = MIDICustomMetaEventType::fromRawValue(bytes[1]);
    if (!type)
        return std::nullopt;
    const auto [lengthBytes, length] = MIDIVariableLengthQuantity::read(bytes.subspan(2));
    // 64-bit: a length near 4 GiB plus its header must not wrap.
    const std::uint64_t whole = 2u + static_cast<std::uint64_t>(lengthBytes) + length;
    MIDICustomMetaEvent event(*type);
    event.length_ = length;
    const auto kept = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(whole, bytes.size())));
    event.data_.assign(kept.begin(), kept.end());
    return event;
}

std::optional<QString> MIDICustomMetaEvent::name() const
{
    // The count is capped at the bytes held, so a cut-off event gives its last bytes instead of
    // reaching before data_. For the "Piano" event it takes the last 5 bytes.
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(length_, static_cast<std::int64_t>(data_.size())));
    return MIDIHelper::convertToASCII(std::span(data_).last(count));
}

QString MIDICustomMetaEvent::description() const
{
    QString text = type_.description() + QLatin1Char(' ') + QString::number(length_) + QStringLiteral(" bytes long ");
    // Only these text-bearing types append their name; every other type shows its description and
    // length alone.
    switch (type_) {
    case MIDICustomMetaEventType::trackName:
    case MIDICustomMetaEventType::instrumentName:
    case MIDICustomMetaEventType::programName:
    case MIDICustomMetaEventType::devicePortName:
    case MIDICustomMetaEventType::metaEvent10:
    case MIDICustomMetaEventType::metaEvent12:
        if (const std::optional<QString> shown = name())
            text += QStringLiteral("- ") + *shown;
        break;
    default:
        break;
    }
    return text;
}
