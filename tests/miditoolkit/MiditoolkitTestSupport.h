#pragma once
// Small helpers the toolkit's tests share.

#include "TestSupport.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace velmora::test {

// Bytes from hexadecimal text, as the toolkit takes them ("90 3C 64").
inline std::vector<std::uint8_t> bytes(const char* text)
{
    const QByteArray data = hex(text);
    return {data.begin(), data.end()};
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A Standard MIDI File chunk: four type letters, the data's length (big-endian), the data.
inline std::vector<std::uint8_t> chunk(std::string_view type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> all(type.begin(), type.end());
    const auto size = static_cast<std::uint32_t>(data.size());
    for (const int shift : {24, 16, 8, 0})
        all.push_back(static_cast<std::uint8_t>(size >> shift));
    all.insert(all.end(), data.begin(), data.end());
    return all;
}

// An "MThd" chunk; division is the raw 16-bit field.
inline std::vector<std::uint8_t> headerChunk(int format, int tracks, std::uint16_t division)
{
    return chunk("MThd", {static_cast<std::uint8_t>(format >> 8), static_cast<std::uint8_t>(format),
                          static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks),
                          static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
}

inline std::vector<std::uint8_t> trackChunk(const char* hexEvents)
{
    return chunk("MTrk", bytes(hexEvents));
}

}  // namespace velmora::test
