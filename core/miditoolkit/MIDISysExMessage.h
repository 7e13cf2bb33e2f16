#pragma once
// A system-exclusive message in the Standard MIDI File layout: 0xF0, the message length as a
// variable-length quantity, then the message bytes.

#include "MIDIMessage.h"

#include <cstdint>
#include <optional>
#include <vector>

class MIDISysExMessage final : public MIDIMessage {
public:
    // The message at the start of bytes: at least three bytes beginning with 0xF0. data() is cut
    // to the length the message gives, or is all of bytes when they end before it.
    static std::optional<MIDISysExMessage> fromBytes(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> data() const override { return data_; }
    // The length the message's length field gives.
    std::int64_t length() const { return length_; }
    QString description() const override;

private:
    std::vector<std::uint8_t> data_;
    std::int64_t length_ = 0;
};
