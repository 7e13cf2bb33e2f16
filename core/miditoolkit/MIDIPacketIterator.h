#pragma once
// Walks the messages of one packet of MIDI input as events. A system-exclusive message that runs on
// from earlier packets is continued in the input's MIDI::SysExState and comes out, whole, at the
// packet that closes it; one that opens here and runs on leaves the state receiving.
//
//     MIDIPacketIterator messages(packet, input.sysExState());
//     while (std::optional<MIDIEvent> event = messages.next()) ...
//
// Every message comes out once, in packet order. Iteration ends at the packet's end, at a byte that
// starts no message, and when an open system-exclusive message takes the rest of the packet.

#include "MIDI.h"
#include "MIDIEvent.h"
#include "MIDIPacket.h"

#include <optional>

class MIDIPacketIterator {
public:
    // Keeps its own copy of the packet; sysEx must outlive the iterator.
    MIDIPacketIterator(const MIDIPacket& packet, MIDI::SysExState& sysEx) : packet_(packet), sysEx_(&sysEx) {}

    std::optional<MIDIEvent> next();

private:
    std::uint8_t read();

    MIDIPacket packet_;
    MIDI::SysExState* sysEx_;
    std::size_t position_ = 0;
};
