#pragma once
// The legacy packed MIDI command: one to four 7-bit values of one screen, 2 × N + 1 bytes:
//   byte 0          bits 7-6 N − 1, bits 5-3 screen ID, bits 2-0 command type (written as 0)
//   bytes 1 to N    the component IDs, in order
//   bytes N+1 to 2N the value bytes (VXBluetoothMIDIValue::rawMidiValue()), in order
// The screen ID travels once, so every value of a command belongs to the same screen.
//
// The reader takes its length from byte 0 and reads no byte past the data's end; it does no
// logging: the caller decides what a short payload is worth. No transport sends or receives these.

#include "VXBluetoothMIDIValue.h"
#include "KTWireRecord.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class VXBluetoothMIDICommand {
public:
    static constexpr std::size_t kMaxValues = 4;

    // An empty list, command type 0.
    VXBluetoothMIDICommand() = default;

    static VXBluetoothMIDICommand MIDICommandWithMIDIValues(const QList<VXBluetoothMIDIValue>& midiValues);

    // initWithData: the command of a payload; nothing when the payload is empty or shorter than
    // the 2 × N + 1 bytes its byte 0 announces. Bytes after them are ignored.
    static std::optional<VXBluetoothMIDICommand> commandWithData(std::span<const std::uint8_t> data);
    static std::optional<VXBluetoothMIDICommand> commandWithData(QByteArrayView data)
    {
        return commandWithData(KTWireRecord::bytes(data));
    }

    // The packet, always with command type 0. Nothing, with a log line, for no values or more than
    // four, and for values the packet cannot carry as they are: a screen ID above 7, values of
    // different screens, or a MIDI value above 127 (it would read back as a second value).
    std::optional<QByteArray> data() const;

    std::uint8_t commandType() const { return commandType_; }
    void setCommandType(std::uint8_t commandType) { commandType_ = commandType; }
    const QList<VXBluetoothMIDIValue>& midiValues() const { return midiValues_; }
    QList<VXBluetoothMIDIValue>& midiValues() { return midiValues_; }

private:
    std::uint8_t commandType_ = 0;
    QList<VXBluetoothMIDIValue> midiValues_;
};
