/*
 * Reads the fixed parts of a chunk header, its four type letters and its four-byte big-endian
 * length. It also frames whole chunks out of a run of bytes. declaredSize() and chunkBytes() work
 * on raw spans before any chunk exists, which is how the file reader decides where each chunk
 * ends.
 */
#include "MIDIFileChunk.h"

std::uint32_t MIDIFileChunk::length() const
{
    const auto bytes = lengthData();
    // Big-endian: length bytes 00 00 00 06 give 6.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::optional<MIDIFileChunkType> MIDIFileChunk::type() const
{
    QString letters;
    for (const std::uint8_t byte : typeData())
        letters += QChar(byte);
    return MIDIFileChunkType::fromRawValue(letters);
}

std::optional<std::uint64_t> MIDIFileChunk::declaredSize(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kHeaderBytes)
        return std::nullopt;
    const std::uint64_t length =
        std::uint32_t{bytes[4]} << 24 | std::uint32_t{bytes[5]} << 16 | std::uint32_t{bytes[6]} << 8 | bytes[7];
    // The sum is taken in 64 bits, so the largest 32-bit length plus the header cannot wrap.
    return length + kHeaderBytes;
}

std::optional<std::vector<std::uint8_t>> MIDIFileChunk::chunkBytes(std::span<const std::uint8_t> bytes,
                                                                   MIDIFileChunkType expected)
{
    // At least one byte past the chunk header: an empty chunk is formed only when more bytes follow
    // it, so 8 bytes alone are no chunk.
    if (bytes.size() <= kHeaderBytes)
        return std::nullopt;
    const std::optional<std::uint64_t> size = declaredSize(bytes);
    if (!size || *size > bytes.size())
        return std::nullopt;
    // Only the declared size is copied; any bytes after it belong to the next chunk.
    const MIDIFileChunk chunk(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*size)));
    if (!chunk.isValid() || chunk.type() != expected)
        return std::nullopt;
    return chunk.rawData_;
}
