#pragma once
// What the binary wire records share: the byte view they read from, and the writers' check of how
// many values one packet may carry.

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <span>

namespace KTWireRecord {

inline std::span<const std::uint8_t> bytes(QByteArrayView data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<std::size_t>(data.size())};
}

// True for 1 to maximum values; otherwise false with the writer's log line ("error, a MIDI
// command can't be empty" or "... can't contain more than <maximum> values").
bool valueCountFits(std::size_t count, std::size_t maximum);

}  // namespace KTWireRecord
