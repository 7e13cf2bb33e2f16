/*
 * Derives an event's message bytes and its place in time from the delta time stored at the front
 * of its bytes.
 */
#include "MIDIFileChunkEvent.h"

std::vector<std::uint8_t> MIDIFileChunkEvent::messageBytes() const
{
    std::vector<std::uint8_t> bytes;
    if (runningStatus_)
        bytes.push_back(runningStatus_->byte());
    // read() gives the delta time's byte count first, so the two bytes 81 00 (128 ticks) are
    // skipped here.
    const std::size_t skipped = static_cast<std::size_t>(MIDIVariableLengthQuantity::read(data_).first);
    bytes.insert(bytes.end(), data_.begin() + static_cast<std::ptrdiff_t>(skipped), data_.end());
    return bytes;
}

std::int64_t MIDIFileChunkEvent::position() const
{
    return timeOffset_ + MIDIVariableLengthQuantity::read(data_).second;
}

std::optional<double> MIDIFileChunkEvent::positionInBeats() const
{
    if (timeFormat_ != MIDITimeFormat::ticksPerBeat || timeDivision_ <= 0)
        return std::nullopt;
    // For example, position 960 at 480 ticks per beat is 2.0 beats.
    return static_cast<double>(position()) / static_cast<double>(timeDivision_);
}
