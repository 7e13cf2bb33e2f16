/*
 * Turns the raw bytes of one MIDI message into an event. This happens only when the status byte
 * names a known channel or system message and the byte count matches exactly. It also gives the
 * current time counted from the reference date. shapeOf maps a status byte to its kind and
 * required length; decode checks the message against that shape and copies the bytes.
 */
#include "KTMIDIEvent.h"

#include <chrono>

namespace {

// 1 January 2001 in seconds since the Unix epoch.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

struct StatusShape {
    KTMIDIEvent::Kind kind;
    std::uint8_t length;
};

// The kind and length a status byte calls for; nothing for a status that is no decoded message.
std::optional<StatusShape> shapeOf(std::uint8_t status)
{
    using Kind = KTMIDIEvent::Kind;
    // Channel messages carry the channel in the low nibble, so only the high nibble picks the
    // kind: 0x93 gives noteOn, length 3.
    switch (status & 0xF0) {
    case 0x80: return StatusShape{Kind::noteOff, 3};
    case 0x90: return StatusShape{Kind::noteOn, 3};
    case 0xA0: return StatusShape{Kind::polyphonicPressure, 3};
    case 0xB0: return StatusShape{Kind::controlChange, 3};
    case 0xC0: return StatusShape{Kind::programChange, 2};
    case 0xD0: return StatusShape{Kind::channelPressure, 2};
    case 0xE0: return StatusShape{Kind::pitchBend, 3};
    default: break;
    }
    // Reached for 0xF0 to 0xFF and for data bytes below 0x80, which match no case here.
    switch (status) {
    case 0xF1: return StatusShape{Kind::timecodeQuarterFrame, 2};
    case 0xF2: return StatusShape{Kind::songPositionPointer, 3};
    case 0xF3: return StatusShape{Kind::songSelect, 2};
    case 0xF6: return StatusShape{Kind::tuneRequest, 1};
    case 0xF8: return StatusShape{Kind::timingClock, 1};
    case 0xFA: return StatusShape{Kind::start, 1};
    case 0xFB: return StatusShape{Kind::continueTransport, 1};
    case 0xFC: return StatusShape{Kind::stop, 1};
    case 0xFE: return StatusShape{Kind::activeSensing, 1};
    case 0xFF: return StatusShape{Kind::systemReset, 1};
    default: return std::nullopt;  // data bytes, system exclusive, undefined
    }
}

}  // namespace

double KTMIDIEvent::referenceDateNow()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // The fraction of a second is kept: 978307260.5 Unix seconds gives 60.5.
    return std::chrono::duration<double>(sinceEpoch).count() - kReferenceDateUnixSeconds;
}

std::optional<KTMIDIEvent> KTMIDIEvent::decode(std::span<const std::uint8_t> message, double arrivalTime)
{
    if (message.empty())
        return std::nullopt;
    const std::optional<StatusShape> shape = shapeOf(message[0]);
    // The length must match exactly. A two-byte or four-byte note on is rejected, not trimmed. A
    // message without a status byte (first byte below 0x80) has no shape and is rejected too.
    if (!shape || message.size() != shape->length)
        return std::nullopt;
    KTMIDIEvent event;
    event.kind = shape->kind;
    event.length = shape->length;
    event.arrivalTime = arrivalTime;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // Any later byte with the top bit set rejects the whole message, for example {0x90, 0x3C,
        // 0x80}, and the partly filled event is discarded.
        if (i > 0 && message[i] >= 0x80)
            return std::nullopt;
        // shapeOf never gives a length above 3, so i stays below 3 here.
        event.bytes[i] = message[i];
    }
    return event;
}
