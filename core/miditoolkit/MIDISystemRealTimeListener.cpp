/*
 * Moves the transport state on start, continue and stop bytes, then tells the observers, so an
 * observer that reads the listener's state already sees the new one.
 */
#include "MIDISystemRealTimeListener.h"

#include "MIDISystemCommand.h"

void MIDISystemRealTimeListener::receivedMIDISystemCommand(const std::vector<std::uint8_t>& data, PortID, TimeStamp)
{
    if (data.empty())
        return;
    switch (data.front()) {
    case MIDISystemCommand::start:
        state_ = SRTState::playing;
        // During forEach an observer may remove itself or others; an observer added during the
        // call is told only from the next message.
        observers_.forEach([this](MIDISystemRealTimeObserver& observer) { observer.startSRT(*this); });
        break;
    case MIDISystemCommand::continue_:
        state_ = SRTState::playing;
        observers_.forEach([this](MIDISystemRealTimeObserver& observer) { observer.continueSRT(*this); });
        break;
    case MIDISystemCommand::stop:
        // A stop while playing pauses; a second stop rewinds to stopped.
        state_ = state_ == SRTState::playing ? SRTState::paused : SRTState::stopped;
        observers_.forEach([this](MIDISystemRealTimeObserver& observer) { observer.stopSRT(*this); });
        break;
    default:
        break;
    }
}
