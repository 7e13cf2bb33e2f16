/*
 * Builds status bytes and reads them back. A byte's kind comes from MIDIStatusType; a byte with no
 * channel kind is tried as a system command, and otherwise it is described as invalid.
 */
#include "MIDIStatus.h"

std::optional<MIDIStatus> MIDIStatus::fromByte(std::uint8_t byte)
{
    if (!MIDIStatusType::from(byte))
        return std::nullopt;
    return MIDIStatus(Raw{}, byte);
}

// Example: noteOn (9) on channel 3 gives 9 << 4 | 3 = 0x93, and channel 19 (0x13) also gives 0x93.
MIDIStatus::MIDIStatus(MIDIStatusType type, std::uint8_t channel)
    : byte_(static_cast<std::uint8_t>(type.rawValue() << 4 | (channel & 0x0F)))
{
}

MIDIStatus::MIDIStatus(MIDISystemCommand command) : byte_(command.byte())
{
}

int MIDIStatus::length() const
{
    const std::optional<MIDIStatusType> kind = type();
    return kind ? kind->length() : 0;
}

QString MIDIStatus::description() const
{
    if (const std::optional<MIDIStatusType> kind = type())
        return kind->description() + QStringLiteral(" channel ") + QString::number(channel());
    if (const std::optional<MIDISystemCommand> command = MIDISystemCommand::fromByte(byte_))
        return QStringLiteral("Command: ") + command->description();
    return QStringLiteral("Invalid message");
}
