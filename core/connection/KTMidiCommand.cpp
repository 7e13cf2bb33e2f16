#include "KTMidiCommand.h"

#include "KTMidiRangeContainer.h"

#include <algorithm>
#include <limits>

namespace {

// The largest bend the text shows; 8192 would be one past the top of the 14-bit range.
constexpr int kLargestShownBend = 8191;

// midiTime cut toward zero to a signed 32-bit number (0 outside that range, or for NaN), modulo 256.
std::uint8_t midiTimeByte(double midiTime)
{
    constexpr double kBelowLowest = double(std::numeric_limits<std::int32_t>::min()) - 1.0;
    constexpr double kAboveHighest = double(std::numeric_limits<std::int32_t>::max()) + 1.0;
    if (!(midiTime > kBelowLowest && midiTime < kAboveHighest))
        return 0;
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(midiTime)) & 0xFF);
}

}  // namespace

KTMidiCommand KTMidiCommand::midiCommandWithCommandType(std::uint8_t command, std::uint8_t channel,
                                                        std::uint8_t controller, std::uint8_t value)
{
    KTMidiCommand midiCommand;
    midiCommand.command = command;
    midiCommand.channel = channel;
    midiCommand.controller = controller;
    midiCommand.value = value;
    return midiCommand;
}

KTMidiCommand KTMidiCommand::midiCommandWithPitchbendLSB(std::uint8_t lsb, std::uint8_t msb)
{
    KTMidiCommand midiCommand;
    midiCommand.command = CommandPitchBend;
    midiCommand.additionalParam1 = lsb;
    midiCommand.additionalParam2 = msb;
    return midiCommand;
}

std::optional<KTMidiCommand> KTMidiCommand::commandWithData(std::span<const std::uint8_t> data)
{
    if (data.size() < kReadSize)
        return std::nullopt;
    return midiCommandWithCommandType(data[0], data[1], data[2], data[3]);
}

QByteArray KTMidiCommand::data() const
{
    // Zero-filled, so the bytes the record does not set carry nothing of this process.
    QByteArray bytes(static_cast<qsizetype>(additionalContent == 0 ? kShortSize : kLongSize), '\0');
    bytes[0] = char(command);
    bytes[1] = char(channel);
    bytes[2] = char(controller);
    bytes[3] = char(value);
    bytes[4] = char(additionalContent);
    if (additionalContent != 0) {
        bytes[5] = char(additionalParam1);
        bytes[6] = char(additionalParam2);
        bytes[7] = char(midiTimeByte(midiTime));
    }
    return bytes;
}

QString KTMidiCommand::stringValue() const
{
    switch (command) {
    case CommandControlChange:
        return QString::asprintf("CH:%i, CC:%i, Value:%i", int(channel), int(controller), int(value));
    case CommandNoteOn:
    case CommandNoteOff:
        return QStringLiteral("CH:%1, %2:%3, Vel:%4")
            .arg(int(channel))
            .arg(command == CommandNoteOn ? QStringLiteral("Note On") : QStringLiteral("Note Off"))
            .arg(KTMidiRangeContainer::noteStringFromNoteValue(controller))
            .arg(int(value));
    case CommandProgramChange:
        return QString::asprintf("CH:%i, Program:%i", int(channel), int(value));
    case CommandPitchBend: {
        // The MSB alone, centred on 64 and scaled to the 14-bit range: 0 shows -8192, 64 shows 0.
        const int coarse = static_cast<int>((additionalParam2 / 127.0 - 0.5) * 128);
        return QString::asprintf("CH:%i, Pitch:%i", int(channel), std::min(coarse * 128, kLargestShownBend));
    }
    default:
        return {};
    }
}
