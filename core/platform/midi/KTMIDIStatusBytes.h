#pragma once
// The status bytes of the MIDI 1.0 channel messages as the wire has them, on channel 0: the low
// four bits carry the channel.

#include <cstdint>

namespace KTMIDIStatusBytes {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kPolyPressure = 0xA0;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kChannelPressure = 0xD0;
constexpr std::uint8_t kPitchBend = 0xE0;

// Whether status begins a channel message (0x80 to 0xEF); system messages follow from 0xF0.
constexpr bool isChannelStatus(std::uint8_t status)
{
    return status >= kNoteOff && status < 0xF0;
}

// Controller numbers whose meaning depends on what comes before or after them, so that their
// values keep their order wherever messages wait or are sent again: a program is chosen in the bank
// selected before it, a data entry sets the parameter numbered before it, a pedal holds the notes
// released while it is down.
constexpr bool isBankSelect(std::uint8_t controller)
{
    return controller == 0 || controller == 32;
}
// Sustain, portamento, sostenuto, soft pedal, legato, hold 2.
constexpr bool isSwitch(std::uint8_t controller)
{
    return controller >= 64 && controller <= 69;
}
// The non-registered and registered parameter numbers (98–101).
constexpr bool isParameterNumber(std::uint8_t controller)
{
    return controller >= 98 && controller <= 101;
}
// Data entry (6, 38) and data increment and decrement (96, 97): they change the parameter numbered
// before them.
constexpr bool isDataEntry(std::uint8_t controller)
{
    return controller == 6 || controller == 38 || controller == 96 || controller == 97;
}
// All sound off, reset all controllers, local control, all notes off, the mode messages.
constexpr bool isChannelMode(std::uint8_t controller)
{
    return controller >= 120;
}
constexpr bool isOrderedController(std::uint8_t controller)
{
    return isBankSelect(controller) || isSwitch(controller) || isParameterNumber(controller) || isDataEntry(controller)
        || isChannelMode(controller);
}

}  // namespace KTMIDIStatusBytes
