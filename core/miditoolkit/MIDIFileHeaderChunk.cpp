/*
 * Makes a header chunk only from bytes that frame a whole chunk of type MThd; anything else gives
 * none.
 */
#include "MIDIFileHeaderChunk.h"

std::optional<MIDIFileHeaderChunk> MIDIFileHeaderChunk::fromBytes(std::span<const std::uint8_t> bytes)
{
    std::optional<std::vector<std::uint8_t>> raw = chunkBytes(bytes, MIDIFileChunkType::header);
    if (!raw)
        return std::nullopt;
    return MIDIFileHeaderChunk(std::move(*raw));
}
