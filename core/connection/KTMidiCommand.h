#pragma once
// A MIDI message record of the legacy wire: 5 bytes when additionalContent is 0, else 15:
//   bytes 0-4   command, channel, controller (the note for note commands), value (velocity,
//               program), additionalContent
//   bytes 5-6   additionalParam1, additionalParam2        (15-byte form only)
//   byte 7      midiTime cut toward zero to a signed 32-bit number, low 8 bits (likewise)
//   bytes 8-14  zero (likewise)
// timestamp never travels. A reader takes bytes 0-3 only, so the parameters and midiTime do not
// survive a trip: a pitch bend made with midiCommandWithPitchbendLSB() travels in the 5-byte form
// and arrives without its bend. No transport sends or receives these.

#include "KTWireRecord.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct KTMidiCommand {
    // Values of command.
    enum : std::uint8_t {
        CommandControlChange = 1,
        CommandNoteOn = 2,
        CommandNoteOff = 3,
        CommandPitchBend = 6,
        CommandProgramChange = 7,
    };
    static constexpr std::size_t kShortSize = 5;
    static constexpr std::size_t kLongSize = 15;
    // What a reader needs: command, channel, controller and value.
    static constexpr std::size_t kReadSize = 4;

    std::uint8_t command = 0;
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
    std::uint8_t additionalParam1 = 0;
    std::uint8_t additionalParam2 = 0;
    std::uint8_t additionalContent = 0;
    double timestamp = 0;
    double midiTime = 0;

    // The four fields; the rest 0.
    static KTMidiCommand midiCommandWithCommandType(std::uint8_t command, std::uint8_t channel,
                                                    std::uint8_t controller, std::uint8_t value);
    // Command 6 with the bend's LSB and MSB as the two parameters; additionalContent stays 0.
    static KTMidiCommand midiCommandWithPitchbendLSB(std::uint8_t lsb, std::uint8_t msb);

    // initWithData: command, channel, controller and value from bytes 0-3; nothing when the data
    // is shorter than that.
    static std::optional<KTMidiCommand> commandWithData(std::span<const std::uint8_t> data);
    static std::optional<KTMidiCommand> commandWithData(QByteArrayView data) { return commandWithData(KTWireRecord::bytes(data)); }

    QByteArray data() const;

    // The message as a musician reads it ("CH:0, CC:7, Value:100"); empty for an unknown command.
    QString stringValue() const;
};
