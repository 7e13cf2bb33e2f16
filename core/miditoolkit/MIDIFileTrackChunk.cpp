#include "MIDIFileTrackChunk.h"

std::optional<MIDIFileTrackChunk> MIDIFileTrackChunk::fromBytes(std::span<const std::uint8_t> bytes)
{
    std::optional<std::vector<std::uint8_t>> raw = chunkBytes(bytes, MIDIFileChunkType::track);
    if (!raw)
        return std::nullopt;
    return MIDIFileTrackChunk(std::move(*raw));
}
