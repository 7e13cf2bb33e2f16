#include "MIDIFileTrackChunk.h"

#include "MIDIStatusType.h"

#include <algorithm>

namespace {

// The size of the meta event (0xFF, a type below 0x80, a length quantity, the bytes it counts) or
// the system-exclusive event (0xF0 or 0xF7, a length quantity, the bytes) at the start of bytes,
// cut to what bytes hold; 0 when bytes start neither. In 64 bits: a length near 4 GiB must not wrap.
std::size_t lengthPrefixedSize(std::span<const std::uint8_t> bytes)
{
    std::size_t header = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] < 0x80)
        header = 2;
    else if (bytes.size() >= 3 && (bytes[0] == 0xF0 || bytes[0] == 0xF7))
        header = 1;
    else
        return 0;
    const auto [lengthBytes, length] = MIDIVariableLengthQuantity::read(bytes.subspan(header));
    const std::uint64_t whole = header + static_cast<std::uint64_t>(lengthBytes) + length;
    return static_cast<std::size_t>(std::min<std::uint64_t>(whole, bytes.size()));
}

}  // namespace

std::optional<MIDIFileTrackChunk> MIDIFileTrackChunk::fromBytes(std::span<const std::uint8_t> bytes)
{
    std::optional<std::vector<std::uint8_t>> raw = chunkBytes(bytes, MIDIFileChunkType::track);
    if (!raw)
        return std::nullopt;
    return MIDIFileTrackChunk(std::move(*raw));
}

MIDIFileTrackChunk::ChunkEvents MIDIFileTrackChunk::chunkEvents() const
{
    const std::span<const std::uint8_t> chunkData = data();
    ChunkEvents result;
    std::int64_t time = 0;
    std::size_t offset = 0;
    std::optional<std::uint8_t> runningStatus;
    std::optional<MIDIVariableLengthQuantity> delta;

    while (offset < chunkData.size()) {
        const std::span<const std::uint8_t> rest = chunkData.subspan(offset);
        if (!delta) {
            delta = MIDIVariableLengthQuantity::fromBytes(rest);
            offset += delta->data().size();
            continue;
        }

        std::span<const std::uint8_t> event;
        std::optional<MIDIStatus> eventRunningStatus;
        std::size_t advance = 0;
        const std::uint8_t first = rest[0];
        if (const std::size_t size = lengthPrefixedSize(rest)) {
            event = rest.first(size);
            advance = size;
            runningStatus.reset();
        } else if (const std::optional<MIDIStatusType> kind = MIDIStatusType::from(first)) {
            advance = static_cast<std::size_t>(kind->length());
            event = rest.first(std::min(advance, rest.size()));
            runningStatus = first;
        } else if (runningStatus) {
            advance = static_cast<std::size_t>(MIDIStatusType::from(*runningStatus)->length() - 1);
            event = rest.first(std::min(advance, rest.size()));
            eventRunningStatus = MIDIStatus::fromByte(*runningStatus);
        } else {
            result.failure = QStringLiteral("error parsing midi file, byte is %1, processed %2 of %3")
                                 .arg(first)
                                 .arg(offset)
                                 .arg(chunkData.size());
            result.events.clear();
            return result;
        }

        std::vector<std::uint8_t> bytes = delta->data();
        bytes.insert(bytes.end(), event.begin(), event.end());
        result.events.emplace_back(std::move(bytes), timeFormat_, timeDivision_, eventRunningStatus, time);
        time += delta->quantity();
        delta.reset();
        // An event cut off by the chunk's end carries the offset past it, which ends the reading.
        offset += advance;
    }
    return result;
}
