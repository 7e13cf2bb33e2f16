#pragma once
// The MIDI a range container or a client's raw command becomes, sent out of the shared MIDI
// manager's virtual source and counted by the throughput meter when it went out. It sits below the
// connections: the container mapping (KTRangeContainerMIDIMapping) and the raw commands waiting
// behind container changes reach the MIDI engine through it without going back up to a transport.
//
// It sends through whichever MIDI manager the slot holds at the time; before the engine is
// started every send is dropped with a rate-limited line. Main thread only.

#include "KTSharedSlot.h"
#include "KTTransmissionManager.h"

#include <cstdint>

class KTCentralThroughputMeter;
class KTMIDIManager;

class KTMIDISender final : public KTTransmissionManager {
public:
    KTMIDISender(KTSharedSlot<KTMIDIManager>& midiManager, KTCentralThroughputMeter& meter);

    KTMIDISender(const KTMIDISender&) = delete;
    KTMIDISender& operator=(const KTMIDISender&) = delete;

    // Each number is brought into the MIDI manager's argument range by saturation (a controller
    // value of 300 reaches it as 255 and goes out clamped to 127; it is never cut to its low bits),
    // and the MIDI manager clamps to MIDI range with its notice. The meter counts a message only
    // when it went out, with the numbers as given here.
    void broadcastController(quint64 controller, quint64 value, quint64 channel) override;
    void broadcastNote(quint64 note, quint64 velocity, quint64 channel) override;
    void broadcastProgramChange(quint64 program, quint64 channel) override;
    void broadcastPitchBendWithChannel(quint64 channel, quint64 lsb, quint64 msb) override;

    // By the status byte's high nibble: 0x8 note off, 0x9 note on, 0xB control change, 0xC program
    // change (data 2 unused), 0xE pitch bend (data 1 LSB, data 2 MSB); the low nibble is the
    // channel. Any other status sends nothing.
    void sendPureCommand(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

private:
    // The MIDI manager sends go to, or null with one rate-limited line.
    KTMIDIManager* midiManager() const;

    KTSharedSlot<KTMIDIManager>& midiManagerSlot_;
    KTCentralThroughputMeter& meter_;
};
