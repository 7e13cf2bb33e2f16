#pragma once
// Receives MIDI input and the MIDI system's notifications. The owner of a MIDI input calls the
// channel-message and system-command operations with what it read; the MIDI wrapper (MIDI.h) calls
// the last three for every notification its port-layer client passes on. Every operation does
// nothing unless overridden, so a listener implements only what it follows.
//
// A port ID is the MIDI unique ID of the port the message came in on, a time stamp the monotonic
// host time it arrived at, in nanoseconds; either may be unknown. Other values are the message's
// bytes as they stand.

#include "KTMIDINotification.h"

#include <cstdint>
#include <optional>
#include <vector>

class MIDIListener {
public:
    using PortID = std::optional<std::int32_t>;
    using TimeStamp = std::optional<std::uint64_t>;

    virtual ~MIDIListener() = default;

    virtual void receivedMIDINoteOn(std::uint8_t noteNumber, std::uint8_t velocity, std::uint8_t channel,
                                    PortID portID, TimeStamp timeStamp) {}
    virtual void receivedMIDINoteOff(std::uint8_t noteNumber, std::uint8_t velocity, std::uint8_t channel,
                                     PortID portID, TimeStamp timeStamp) {}
    virtual void receivedMIDIController(std::uint8_t controller, std::uint8_t value, std::uint8_t channel,
                                        PortID portID, TimeStamp timeStamp) {}
    // Pressure on one note.
    virtual void receivedMIDIAftertouch(std::uint8_t noteNumber, std::uint8_t pressure, std::uint8_t channel,
                                        PortID portID, TimeStamp timeStamp) {}
    // Pressure on the whole channel.
    virtual void receivedMIDIAftertouch(std::uint8_t pressure, std::uint8_t channel, PortID portID,
                                        TimeStamp timeStamp) {}
    // The 14-bit wheel position, 8192 at rest.
    virtual void receivedMIDIPitchWheel(std::uint16_t pitchWheelValue, std::uint8_t channel, PortID portID,
                                        TimeStamp timeStamp) {}
    virtual void receivedMIDIProgramChange(std::uint8_t program, std::uint8_t channel, PortID portID,
                                           TimeStamp timeStamp) {}
    // A system message (0xF0 to 0xFF), all its bytes.
    virtual void receivedMIDISystemCommand(const std::vector<std::uint8_t>& data, PortID portID,
                                           TimeStamp timeStamp) {}
    virtual void receivedMIDISetupChange() {}
    // notification.messageID is KTMIDINotification::kPropertyChanged.
    virtual void receivedMIDIPropertyChange(const KTMIDINotification& notification) {}
    // Any other notification; only messageID and messageSize mean something.
    virtual void receivedMIDINotification(const KTMIDINotification& notification) {}

    // Which listeners count as the same one when a list removes a listener: by default only the
    // listener itself.
    virtual bool isEqualTo(const MIDIListener& other) const { return this == &other; }
};
