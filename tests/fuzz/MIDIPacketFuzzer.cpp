// MIDI input on any bytes: packets walked message by message with one input's system-exclusive
// state carried from packet to packet, and the same bytes as a MIDI-over-Bluetooth-LE payload.
// Every message must come out whole and once: the iterator never yields more events than the packet
// has bytes, a finished system-exclusive message begins with 0xF0 and ends with 0xF7, and an open
// one stays within its limit.
//
// Input: packets cut at kPartSeparator (up to eight), each at most 256 bytes.

#include "FuzzSupport.h"
#include "KTInputLimits.h"
#include "MIDIEvent.h"
#include "MIDIPacketIterator.h"
#include "MIDIPacketList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> parts = velmora::fuzz::splitParts({data, size}, 8);
    MIDI::SysExState sysEx;
    MIDI::SysExState listState;
    MIDIPacketList list;
    std::uint64_t time = 0;
    for (const QByteArray& part : parts) {
        const MIDIPacket packet = MIDIPacket::make(++time, velmora::fuzz::bytesOf(part));
        list.add(packet);
        MIDIPacketIterator iterator(packet, sysEx);
        std::size_t events = 0;
        while (std::optional<MIDIEvent> event = iterator.next()) {
            ++events;
            FUZZ_CHECK(events <= packet.bytes().size());
            const std::vector<std::uint8_t>& bytes = event->bytes();
            if (!bytes.empty() && bytes.front() == 0xF0)
                FUZZ_CHECK(bytes.back() == 0xF7);
            (void)event->description();
        }
        FUZZ_CHECK(sysEx.incomingSysEx.size() <= KTInputLimits::kMaxSysExMessage);
        if (sysEx.isReceivingSysEx)
            FUZZ_CHECK(!sysEx.incomingSysEx.empty() && sysEx.incomingSysEx.front() == 0xF0);

        for (const MIDIEvent& event : MIDIEvent::generateFrom(velmora::fuzz::bytesOf(part))) {
            FUZZ_CHECK(!event.bytes().empty());
            FUZZ_CHECK(event.bytes().front() & 0x80);
        }
    }
    FUZZ_CHECK(MIDIEvent::midiEventsFrom(list, listState).size() == list.numPackets());
    velmora::fuzz::drainMainLoop();
    return 0;
}
