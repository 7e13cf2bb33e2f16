#pragma once
// What every kind of MIDI message of the toolkit offers: its bytes and a text for people.

#include <QString>

#include <cstdint>
#include <span>

class MIDIMessage {
public:
    virtual ~MIDIMessage() = default;

    // The message's bytes; valid while the message lives and is not changed.
    virtual std::span<const std::uint8_t> data() const = 0;
    virtual QString description() const = 0;

protected:
    MIDIMessage() = default;
    MIDIMessage(const MIDIMessage&) = default;
    MIDIMessage& operator=(const MIDIMessage&) = default;
};
