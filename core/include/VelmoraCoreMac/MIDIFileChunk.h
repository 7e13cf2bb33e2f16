#pragma once
// One chunk of a Standard MIDI File: four type letters, a 32-bit big-endian length, the data. What
// both kinds of chunk (header, track) share; every chunk holds at least its 8 header bytes.

#include "MIDIFileChunkType.h"
#include "VelmoraCoreMacExport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class VELMORA_EXPORT MIDIFileChunk {
public:
    // The four type letters and the length.
    static constexpr std::size_t kHeaderBytes = 8;

    // From the four type bytes to the end of the data.
    const std::vector<std::uint8_t>& rawData() const { return rawData_; }
    std::span<const std::uint8_t> typeData() const { return std::span(rawData_).first(4); }
    std::span<const std::uint8_t> lengthData() const { return std::span(rawData_).subspan(4, 4); }
    std::span<const std::uint8_t> data() const { return std::span(rawData_).subspan(8); }

    // The declared length of the data.
    std::uint32_t length() const;
    std::optional<MIDIFileChunkType> type() const;
    bool isHeader() const { return type() == MIDIFileChunkType::header; }
    bool isTrack() const { return type() == MIDIFileChunkType::track; }
    bool isTypeValid() const { return typeData().size() == 4 && lengthData().size() == 4; }
    bool isLengthValid() const { return data().size() == length(); }
    bool isValid() const { return isTypeValid() && isLengthValid(); }
    bool isNotValid() const { return !isValid(); }

    // The declared length of the chunk that bytes begin, header included (64 bits: a length near
    // 4 GiB plus 8 must not wrap); none for fewer than 8 bytes.
    static std::optional<std::uint64_t> declaredSize(std::span<const std::uint8_t> bytes);

protected:
    explicit MIDIFileChunk(std::vector<std::uint8_t> rawData) : rawData_(std::move(rawData)) {}

    // The bytes of a chunk of the expected type at the start of bytes, cut to its declared length;
    // none when the bytes are too few for it (8 bytes alone included) or of another type.
    static std::optional<std::vector<std::uint8_t>> chunkBytes(std::span<const std::uint8_t> bytes,
                                                               MIDIFileChunkType expected);

private:
    std::vector<std::uint8_t> rawData_;
};
