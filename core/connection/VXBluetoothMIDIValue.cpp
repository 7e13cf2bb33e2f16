/*
 * Builds legacy MIDI values, refusing the "none" ID, and formats one value as text for the log.
 */
#include "VXBluetoothMIDIValue.h"

std::optional<VXBluetoothMIDIValue> VXBluetoothMIDIValue::MIDIValueForScreenID(std::uint8_t screenID,
                                                                               std::uint8_t componentID,
                                                                               std::uint8_t midiValue, bool isSecondValue)
{
    // Only 255 is refused here. A screen ID from 8 to 254 still passes and is only caught when the
    // command is packed.
    if (screenID == kNoID || componentID == kNoID)
        return std::nullopt;
    return VXBluetoothMIDIValue{screenID, componentID, midiValue, isSecondValue};
}

QString VXBluetoothMIDIValue::description() const
{
    return QString::asprintf("screenId: %i, componentID: %i, midiValue: %i, isSecondValue: %i", int(screenID),
                             int(componentID), int(midiValue1), int(isSecondMIDIValue));
}
