#pragma once
// One MIDI 1.0 message as its bytes, with optional timing: made from bytes, from the fields of a
// channel message, from a packet of MIDI input, from an event of a Standard MIDI File track, or from
// the payload of a MIDI-over-Bluetooth-LE packet.
//
// Events made from bytes are pure functions of those bytes. A system-exclusive message that runs
// across packets is put back together in a MIDI::SysExState that the reader of one input passes in
// with each of its packets, in order; a packet and a state are used by one thread at a time.

#include "MIDI.h"
#include "MIDIMessage.h"
#include "MIDIStatus.h"
#include "MIDISystemCommand.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class MIDIFileChunkEvent;
class MIDIPacketList;
struct MIDIPacket;

class MIDIEvent final : public MIDIMessage {
public:
    MIDIEvent() = default;
    // The main constructor. A channel status byte keeps its bytes, each data byte cut to 7 bits; a
    // system command byte keeps its bytes as they are; any other first byte gives no bytes.
    explicit MIDIEvent(std::span<const std::uint8_t> data, std::optional<std::uint64_t> timeStamp = std::nullopt);
    MIDIEvent(MIDISystemCommand command, std::uint8_t byte1, std::optional<std::uint8_t> byte2 = std::nullopt);

    // Channels run 0 to 15; a larger number keeps its lower four bits, so the kind never changes.
    static MIDIEvent noteOn(std::uint8_t noteNumber, std::uint8_t velocity, std::uint8_t channel);
    static MIDIEvent noteOff(std::uint8_t noteNumber, std::uint8_t velocity, std::uint8_t channel);
    static MIDIEvent programChange(std::uint8_t program, std::uint8_t channel);
    static MIDIEvent controllerChange(std::uint8_t controller, std::uint8_t value, std::uint8_t channel);

    // The first message of a packet, with the packet's time stamp. A packet that opens a system-
    // exclusive message without closing it gives no bytes and leaves sysEx receiving.
    static MIDIEvent fromPacket(const MIDIPacket& packet, MIDI::SysExState& sysEx);
    // One event per packet, in order.
    static std::vector<MIDIEvent> midiEventsFrom(const MIDIPacketList& packetList, MIDI::SysExState& sysEx);
    // A MIDI event of a track (none for a meta event or no bytes), positioned in beats when the
    // track counts ticks per beat.
    static std::optional<MIDIEvent> fromChunkEvent(const MIDIFileChunkEvent& chunkEvent);
    // The messages of one MIDI-over-Bluetooth-LE packet: a header byte, a time-stamp byte, then the
    // messages, each after a time-stamp byte unless running status carries it.
    static std::vector<MIDIEvent> generateFrom(std::span<const std::uint8_t> bluetoothData);

    std::span<const std::uint8_t> data() const override { return data_; }
    const std::vector<std::uint8_t>& bytes() const { return data_; }
    void setData(std::vector<std::uint8_t> data) { data_ = std::move(data); }

    std::optional<double> positionInBeats() const { return positionInBeats_; }
    void setPositionInBeats(std::optional<double> position) { positionInBeats_ = position; }
    std::optional<std::uint64_t> offset() const { return offset_; }
    void setOffset(std::optional<std::uint64_t> offset) { offset_ = offset; }
    std::optional<std::uint64_t> timeStamp() const { return timeStamp_; }
    void setTimeStamp(std::optional<std::uint64_t> timeStamp) { timeStamp_ = timeStamp; }

    // For a channel message (first byte 0x80 to 0xEF).
    std::optional<MIDIStatus> status() const;
    // For a system message other than 0xFF (which in a file starts a meta event).
    std::optional<MIDISystemCommand> command() const;
    std::optional<std::uint8_t> channel() const;
    // For note on and note off.
    std::optional<std::uint8_t> noteNumber() const;
    // For pitch wheel: data[2] * 128 + data[1].
    std::optional<std::uint16_t> pitchbendAmount() const;
    std::int64_t length() const { return static_cast<std::int64_t>(data_.size()); }
    // The bytes in pieces of at most 256, the size of a packet; a length that is a multiple of 256
    // ends with an empty piece.
    std::vector<std::vector<std::uint8_t>> internalPackets() const;
    QString description() const override;

    // Equal bytes and equal timing; a position that is not a number equals nothing.
    friend bool operator==(const MIDIEvent& a, const MIDIEvent& b)
    {
        return a.data_ == b.data_ && a.positionInBeats_ == b.positionInBeats_ && a.offset_ == b.offset_
               && a.timeStamp_ == b.timeStamp_;
    }

private:
    friend class MIDIPacketIterator;

    // The packet constructor's reading of the message that starts at position; next is where the
    // message after it starts.
    static MIDIEvent fromPacketAt(const MIDIPacket& packet, std::size_t position, MIDI::SysExState& sysEx,
                                  std::size_t& next);

    std::vector<std::uint8_t> data_;
    std::optional<double> positionInBeats_;
    std::optional<std::uint64_t> offset_;
    std::optional<std::uint64_t> timeStamp_;
};
