#pragma once
// One value of a legacy MIDI command (VXBluetoothMIDICommand): a 7-bit MIDI value addressed by
// screen and component. On the wire the screen ID has 3 bits, the component ID 8, and the value
// byte carries isSecondMIDIValue in bit 7 above the 7-bit value.

#include <QString>

#include <cstdint>
#include <optional>

struct VXBluetoothMIDIValue {
    // The largest screen ID and MIDI value the wire can carry.
    static constexpr std::uint8_t kMaxScreenID = 7;
    static constexpr std::uint8_t kMaxMIDIValue = 127;
    // A screen or component ID of 255 means "none": such a value addresses nothing.
    static constexpr std::uint8_t kNoID = 255;

    std::uint8_t screenID = 0;
    std::uint8_t componentID = 0;
    std::uint8_t midiValue1 = 0;
    bool isSecondMIDIValue = false;

    // Nothing when the screen ID or the component ID is 255.
    static std::optional<VXBluetoothMIDIValue> MIDIValueForScreenID(std::uint8_t screenID, std::uint8_t componentID,
                                                                    std::uint8_t midiValue, bool isSecondValue = false);

    // The value byte as it travels: midiValue1 with bit 7 set for a second value.
    std::uint8_t rawMidiValue() const
    {
        return static_cast<std::uint8_t>(midiValue1 | (isSecondMIDIValue ? 0x80 : 0));
    }

    QString description() const;
};
