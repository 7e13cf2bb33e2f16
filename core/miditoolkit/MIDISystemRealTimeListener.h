#pragma once
// Follows the transport of an external MIDI clock: start (0xFA), continue (0xFB) and stop (0xFC)
// move it between stopped, playing and paused, and each observer is told of the message after the
// state has changed. Of the listener operations only the system command does anything.
//
// Used from one thread (the main thread, where the tempo listener runs); no lock.

#include "MIDIListener.h"
#include "MIDIObserverList.h"
#include "MIDISystemRealTimeObserver.h"

#include <memory>

enum class SRTState { stopped, playing, paused };

class MIDISystemRealTimeListener : public MIDIListener {
public:
    SRTState state() const { return state_; }
    void setState(SRTState state) { state_ = state; }

    MIDIObserverList<MIDISystemRealTimeObserver>::Entries observers() const { return observers_.entries(); }
    void setObservers(MIDIObserverList<MIDISystemRealTimeObserver>::Entries observers) { observers_.setEntries(std::move(observers)); }
    void addObserver(const std::shared_ptr<MIDISystemRealTimeObserver>& observer) { observers_.add(observer); }
    void removeObserver(const MIDISystemRealTimeObserver& observer) { observers_.remove(observer); }
    void removeAllObservers() { observers_.removeAll(); }

    // Only the first byte counts; a message with no bytes, and every other kind, changes nothing.
    void receivedMIDISystemCommand(const std::vector<std::uint8_t>& data, PortID portID, TimeStamp timeStamp) override;

private:
    SRTState state_ = SRTState::stopped;
    MIDIObserverList<MIDISystemRealTimeObserver> observers_;
};
