#pragma once
// One raw three-byte MIDI message from a client. On the wire the status byte travels with bit 7
// inverted (status − 0x80, modulo 256: a note on of channel 1, 0x90, travels as 0x10); data 1 and
// data 2 travel as they are.
//
// status() always holds the real status byte, however the command was made, so a decoded command
// written out again gives the bytes it was read from.

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class VXBluetoothMIDICommandPure {
public:
    static constexpr std::size_t kWireSize = 3;

    VXBluetoothMIDICommandPure() = default;

    // A command from the real status byte.
    static VXBluetoothMIDICommandPure MIDICommandWithStatus(std::uint8_t status, std::uint8_t data1,
                                                            std::uint8_t data2);

    // initWithData: the command of a payload; bytes after the third are ignored. Nothing for a
    // payload shorter than three bytes.
    static std::optional<VXBluetoothMIDICommandPure> commandWithData(std::span<const std::uint8_t> data);
    static std::optional<VXBluetoothMIDICommandPure> commandWithData(QByteArrayView data)
    {
        return commandWithData(std::span(reinterpret_cast<const std::uint8_t*>(data.data()),
                                         static_cast<std::size_t>(data.size())));
    }

    // The three wire bytes.
    QByteArray data() const;

    std::uint8_t status() const { return status_; }
    std::uint8_t data1() const { return data1_; }
    std::uint8_t data2() const { return data2_; }

private:
    std::uint8_t status_ = 0;
    std::uint8_t data1_ = 0;
    std::uint8_t data2_ = 0;
};
