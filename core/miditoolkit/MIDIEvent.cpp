/*
 * Builds MIDI events from raw bytes, named channel messages, packets, Standard MIDI File chunk
 * events and Bluetooth MIDI data, and reads fields back from the bytes held. The byte constructor
 * keeps system messages as given, masks the data bytes of channel messages to seven bits and keeps
 * nothing for other first bytes. The packet readers carry a SysExState across calls, so an
 * unfinished system-exclusive message is recorded there. messageLength decides how many bytes each
 * status needs in both the packet path and the Bluetooth path.
 */
#include "MIDIEvent.h"

#include "MIDICustomMetaEvent.h"
#include "MIDIFileChunkEvent.h"
#include "MIDIPacket.h"
#include "MIDIPacketList.h"

#include <algorithm>

namespace {

// 0x80 to 0xEF are the status bytes that carry a channel in their low four bits.
bool isChannelStatus(std::uint8_t byte)
{
    return byte >= 0x80 && byte <= 0xEF;
}

// Channels above 15 wrap, so 17 becomes 1.
std::uint8_t channelBits(std::uint8_t channel)
{
    return channel & 0x0F;
}

// Bytes of a message by its first byte, for messages of a known size; 0 for a system-exclusive
// message (it runs to 0xF7), 1 for the single-byte system messages and for bytes that start none.
std::size_t messageLength(std::uint8_t status)
{
    // Examples: 0xF2 (song position) needs 3 bytes, and 0xF8 falls to the default of 1.
    if (isChannelStatus(status))
        return static_cast<std::size_t>(MIDIStatusType::from(status)->length());
    switch (status) {
    case MIDISystemCommand::sysEx:
        return 0;
    case MIDISystemCommand::timeCodeQuarterFrame:
    case MIDISystemCommand::songSelect:
        return 2;
    case MIDISystemCommand::songPosition:
        return 3;
    default:
        return 1;
    }
}

}  // namespace

// A first byte that is neither named by MIDISystemCommand::fromByte nor a channel status leaves
// data_ empty, which callers test to drop the message. Example: 0x90 0xBC 0x40 is kept as 0x90
// 0x3C 0x40.
MIDIEvent::MIDIEvent(std::span<const std::uint8_t> data, std::optional<std::uint64_t> timeStamp) : timeStamp_(timeStamp)
{
    if (data.empty())
        return;
    if (MIDISystemCommand::fromByte(data[0])) {
        data_.assign(data.begin(), data.end());
    } else if (isChannelStatus(data[0])) {
        data_.reserve(data.size());
        data_.push_back(data[0]);
        for (const std::uint8_t byte : data.subspan(1))
            data_.push_back(byte & 0x7F);
    }
}

// The command byte comes first, followed by one or two data bytes exactly as given, with no
// masking.
MIDIEvent::MIDIEvent(MIDISystemCommand command, std::uint8_t byte1, std::optional<std::uint8_t> byte2)
    : data_{command.byte(), byte1}
{
    if (byte2)
        data_.push_back(*byte2);
}

MIDIEvent MIDIEvent::noteOn(std::uint8_t noteNumber, std::uint8_t velocity, std::uint8_t channel)
{
    // Example: noteOn(60, 100, 1) gives 0x91 60 100. Because these go through the byte
    // constructor, a note of 200 is masked to 72.
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(0x90 | channelBits(channel)), noteNumber, velocity};
    return MIDIEvent(bytes);
}

MIDIEvent MIDIEvent::noteOff(std::uint8_t noteNumber, std::uint8_t velocity, std::uint8_t channel)
{
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(0x80 | channelBits(channel)), noteNumber, velocity};
    return MIDIEvent(bytes);
}

MIDIEvent MIDIEvent::programChange(std::uint8_t program, std::uint8_t channel)
{
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(0xC0 | channelBits(channel)), program};
    return MIDIEvent(bytes);
}

MIDIEvent MIDIEvent::controllerChange(std::uint8_t controller, std::uint8_t value, std::uint8_t channel)
{
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(0xB0 | channelBits(channel)), controller, value};
    return MIDIEvent(bytes);
}

// Reads only the message at the packet's start; next is thrown away, so later messages in the same
// packet are not returned.
MIDIEvent MIDIEvent::fromPacket(const MIDIPacket& packet, MIDI::SysExState& sysEx)
{
    std::size_t next = 0;
    return fromPacketAt(packet, 0, sysEx, next);
}

// Reads the one message at position and sets next to the byte after it, so a caller can step
// through a packet by feeding next back in.
MIDIEvent MIDIEvent::fromPacketAt(const MIDIPacket& packet, std::size_t position, MIDI::SysExState& sysEx,
                                  std::size_t& next)
{
    const std::span<const std::uint8_t> bytes = packet.bytes();
    // Reads stay within the packet's storage, as a packet's bytes past its length are still there.
    const auto at = [&packet](std::size_t i) -> std::uint8_t { return i < MIDIPacket::kCapacity ? packet.data[i] : 0; };

    MIDIEvent event;
    event.timeStamp_ = packet.timeStamp;
    const std::uint8_t first = at(position);
    next = position + 1;

    // The rest of the packet is stored in sysEx as the start of an incoming system-exclusive
    // message. If 0xF7 is found, the event takes the bytes through it and the state is marked
    // finished; otherwise the event stays empty and next jumps to the packet's end. Example: F0 7E
    // 01 F7 90 at 0 gives F0 7E 01 F7 with next 4.
    if (first == MIDISystemCommand::sysEx) {
        // Capping position at the length keeps subspan from starting past the end.
        const std::span<const std::uint8_t> rest = bytes.subspan(std::min(position, bytes.size()));
        sysEx.isReceivingSysEx = true;
        sysEx.incomingSysEx.assign(rest.begin(), rest.end());
        const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{MIDISystemCommand::sysExEnd});
        if (end == rest.end()) {
            next = bytes.size();
            return event;
        }
        event.data_.assign(rest.begin(), end + 1);
        sysEx.isReceivingSysEx = false;
        next = position + event.data_.size();
        return event;
    }
    // A lone 0xF7, or any byte from 0xF0 up that fromByte does not name, gives an empty event with
    // next one past it.
    if (first == MIDISystemCommand::sysExEnd || !(first < 0xF0 || MIDISystemCommand::fromByte(first)))
        return event;

    // A data byte where a status belongs is read as a three-byte message, as it stands.
    const std::size_t count = first < 0x80 ? 3 : messageLength(first);
    // Example: a song position 0xF2 at position 5 copies bytes 5 to 7 and sets next to 8.
    for (std::size_t i = 0; i < count; ++i)
        event.data_.push_back(at(position + i));
    next = position + count;
    return event;
}

// Each packet yields exactly one event, its first message, so events line up one to one with
// packets, empty ones included. The shared sysEx state carries from packet to packet in order.
std::vector<MIDIEvent> MIDIEvent::midiEventsFrom(const MIDIPacketList& packetList, MIDI::SysExState& sysEx)
{
    std::vector<MIDIEvent> events;
    events.reserve(packetList.numPackets());
    for (const MIDIPacket& packet : packetList)
        events.push_back(fromPacket(packet, sysEx));
    return events;
}

// 0xFF starts a meta event, which has no MIDIEvent form here. Other bytes go through the byte
// constructor, so an unnamed first byte gives an event with empty data rather than none.
std::optional<MIDIEvent> MIDIEvent::fromChunkEvent(const MIDIFileChunkEvent& chunkEvent)
{
    const std::vector<std::uint8_t> bytes = chunkEvent.messageBytes();
    if (bytes.empty() || bytes[0] == 0xFF)
        return std::nullopt;
    MIDIEvent event(bytes);
    event.positionInBeats_ = chunkEvent.positionInBeats();
    return event;
}

// Byte 0 is the packet header and byte 1 the first time stamp, which must have its top bit set.
// Example: 80 81 90 3C 40 3E 00 gives two note-ons, 90 3C 40 and 90 3E 00, the second by running
// status.
std::vector<MIDIEvent> MIDIEvent::generateFrom(std::span<const std::uint8_t> bluetoothData)
{
    std::vector<MIDIEvent> events;
    if (bluetoothData.size() < 3 || !(bluetoothData[1] & 0x80))
        return events;

    std::vector<std::uint8_t> message;
    std::uint8_t runningStatus = 0;
    std::uint8_t status = 0;
    // After a complete message the next byte with the top bit set is a time stamp.
    bool timeStampNext = false;
    // Adds the message if the constructor keeps any of it, then clears it and expects a time stamp
    // before the next status byte.
    const auto complete = [&] {
        MIDIEvent event(message);
        if (!event.data_.empty())
            events.push_back(std::move(event));
        message.clear();
        timeStampNext = true;
    };

    for (const std::uint8_t byte : bluetoothData.subspan(2)) {
        if (byte & 0x80) {
            if (timeStampNext) {
                timeStampNext = false;
                continue;
            }
            if (status == MIDISystemCommand::sysEx && !message.empty() && byte != MIDISystemCommand::sysExEnd)
                continue;  // the time stamp that stands before a system-exclusive message's 0xF7
            if (byte == MIDISystemCommand::sysExEnd && status == MIDISystemCommand::sysEx) {
                message.push_back(byte);
                complete();
                continue;
            }
            // A new status starts a new message; an unfinished one before it is dropped.
            message.assign(1, byte);
            status = byte;
            // Only channel statuses become the running status; a system message in between leaves
            // it as it was.
            if (isChannelStatus(byte))
                runningStatus = byte;
        } else {
            // A data byte after a complete message reuses the running status; before any channel
            // status has been seen, it is skipped.
            if (message.empty()) {
                if (!runningStatus)
                    continue;
                message.push_back(runningStatus);
                status = runningStatus;
            }
            message.push_back(byte);
        }
        // A system-exclusive message completes only at 0xF7 above. A one-byte system message such
        // as 0xF8 completes at once, since messageLength gives 1.
        if (status != MIDISystemCommand::sysEx && message.size() >= messageLength(status))
            complete();
    }
    return events;
}

std::optional<MIDIStatus> MIDIEvent::status() const
{
    return data_.empty() ? std::nullopt : MIDIStatus::fromByte(data_[0]);
}

std::optional<MIDISystemCommand> MIDIEvent::command() const
{
    // A first byte 0xFF gives none here, leaving it to be read as a meta event.
    if (data_.empty() || data_[0] == 0xFF)
        return std::nullopt;
    return MIDISystemCommand::fromByte(data_[0]);
}

std::optional<std::uint8_t> MIDIEvent::channel() const
{
    if (data_.empty() || !isChannelStatus(data_[0]))
        return std::nullopt;
    return channelBits(data_[0]);
}

std::optional<std::uint8_t> MIDIEvent::noteNumber() const
{
    const std::optional<MIDIStatus> kind = status();
    // Only note on and note off carry a note number in byte 1.
    if (!kind || data_.size() < 2 || (kind->type() != MIDIStatusType::noteOn && kind->type() != MIDIStatusType::noteOff))
        return std::nullopt;
    return data_[1];
}

std::optional<std::uint16_t> MIDIEvent::pitchbendAmount() const
{
    const std::optional<MIDIStatus> kind = status();
    if (!kind || data_.size() < 3 || kind->type() != MIDIStatusType::pitchWheel)
        return std::nullopt;
    // The pitch wheel value is 14 bits, least significant part first: bytes 0x00 then 0x40 give 64
    // × 128 = 8192, the centre.
    return static_cast<std::uint16_t>(data_[2] * 128 + data_[1]);
}

std::vector<std::vector<std::uint8_t>> MIDIEvent::internalPackets() const
{
    std::vector<std::vector<std::uint8_t>> pieces;
    // Splits the bytes, in order, into pieces of at most MIDIPacket::kCapacity bytes.
    for (std::size_t start = 0; start <= data_.size(); start += MIDIPacket::kCapacity) {
        const std::size_t end = std::min(start + MIDIPacket::kCapacity, data_.size());
        pieces.emplace_back(data_.begin() + static_cast<std::ptrdiff_t>(start),
                            data_.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return pieces;
}

// Shows the kind, then the bytes in decimal. Example: 0x91 60 100 gives the status's description,
// " - " and "[145, 60, 100]". The status is tried first, then the system command, then the meta
// event, and "Unhandled event" is the fallback.
QString MIDIEvent::description() const
{
    QString list = QStringLiteral("[");
    for (std::size_t i = 0; i < data_.size(); ++i) {
        if (i)
            list += QStringLiteral(", ");
        list += QString::number(data_[i]);
    }
    list += QLatin1Char(']');

    if (const std::optional<MIDIStatus> kind = status())
        return kind->description() + QStringLiteral(" - ") + list;
    if (const std::optional<MIDISystemCommand> systemCommand = command())
        return systemCommand->description() + QStringLiteral(" - ") + list;
    // A meta event reads only when its type is named; otherwise the text falls through to
    // "Unhandled event".
    if (const std::optional<MIDICustomMetaEvent> meta = MIDICustomMetaEvent::fromBytes(data_))
        return meta->description() + QStringLiteral(" - ") + list;
    return QStringLiteral("Unhandled event ") + list;
}
