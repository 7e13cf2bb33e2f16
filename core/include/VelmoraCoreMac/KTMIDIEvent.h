#pragma once
// One MIDI message received on an input, checked and sorted by kind: a complete channel voice,
// system common or real-time message of MIDI 1.0, with the time it arrived.
//
// A message from another program is untrusted: decode() takes only a message whose length is the
// one its status byte calls for and whose data bytes are all below 0x80. System exclusive and the
// undefined status bytes are not decoded.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

struct KTMIDIEvent {
    enum class Kind {
        noteOff,
        noteOn,
        polyphonicPressure,
        controlChange,
        programChange,
        channelPressure,
        pitchBend,
        timecodeQuarterFrame,
        songPositionPointer,
        songSelect,
        tuneRequest,
        timingClock,
        start,
        continueTransport,
        stop,
        activeSensing,
        systemReset,
    };

    // Seconds since 1 January 2001 by the system clock: the time base of arrivalTime.
    static double referenceDateNow();

    // Nothing for a message that is not one complete, well-formed message of a decoded kind.
    static std::optional<KTMIDIEvent> decode(std::span<const std::uint8_t> message, double arrivalTime);

    // The song position pointer's 14-bit count of sixteenth notes (data 1 is the low 7 bits).
    std::uint16_t songPosition() const { return static_cast<std::uint16_t>(bytes[1] | (bytes[2] << 7)); }
    std::span<const std::uint8_t> message() const { return {bytes.data(), length}; }

    Kind kind = Kind::timingClock;
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t length = 0;
    // Seconds since 1 January 2001 by the system clock, read when the MIDI system handed it over.
    double arrivalTime = 0;
};
