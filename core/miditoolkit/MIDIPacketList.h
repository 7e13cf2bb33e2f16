#pragma once
// The packets that arrived together from one MIDI input, in order. Walked like any sequence
// (for (const MIDIPacket& packet : list)).

#include "MIDIPacket.h"

#include <cstdint>
#include <vector>

class MIDIPacketList {
public:
    MIDIPacketList() = default;
    MIDIPacketList(std::initializer_list<MIDIPacket> packets) : packets_(packets) {}

    void add(const MIDIPacket& packet) { packets_.push_back(packet); }
    std::uint32_t numPackets() const { return static_cast<std::uint32_t>(packets_.size()); }
    const std::vector<MIDIPacket>& packets() const { return packets_; }

    auto begin() const { return packets_.begin(); }
    auto end() const { return packets_.end(); }

private:
    std::vector<MIDIPacket> packets_;
};
