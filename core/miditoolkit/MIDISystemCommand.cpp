/*
 * Turns a raw byte into a system command only when it is one of the twelve defined system bytes,
 * and gives each command a text name.
 */
#include "MIDISystemCommand.h"

std::optional<MIDISystemCommand> MIDISystemCommand::fromByte(std::uint8_t byte)
{
    // The undefined system bytes (0xF4, 0xF5, 0xF9, 0xFD) and every byte below 0xF0 fall to the
    // default and give nothing, so a command made here always holds a listed value.
    switch (byte) {
    case sysEx:
    case timeCodeQuarterFrame:
    case songPosition:
    case songSelect:
    case tuneRequest:
    case sysExEnd:
    case clock:
    case start:
    case continue_:
    case stop:
    case activeSensing:
    case sysReset:
        return MIDISystemCommand(static_cast<Value>(byte));
    default:
        return std::nullopt;
    }
}

QString MIDISystemCommand::description() const
{
    switch (byte_) {
    case sysEx:
        return QStringLiteral("SysEx Begin");
    case timeCodeQuarterFrame:
        return QStringLiteral("Timecode Quarter Frame");
    case songPosition:
        return QStringLiteral("Song Position");
    case songSelect:
        return QStringLiteral("Song Selection");
    case tuneRequest:
        return QStringLiteral("Tune Request");
    case sysExEnd:
        return QStringLiteral("SysEx End");
    case clock:
        return QStringLiteral("Timing Clock");
    case start:
        return QStringLiteral("Start");
    case continue_:
        return QStringLiteral("Continue");
    case stop:
        return QStringLiteral("Stop");
    case activeSensing:
        return QStringLiteral("Active Sensing");
    case sysReset:
        return QStringLiteral("System Reset");
    }
    // Reached only when byte_ is none of the twelve values; the text is then empty.
    return {};
}
