#pragma once
// From a range container's change to MIDI. One per process while a transport manager holds a
// configuration: it observes every container change (KTRangeContainerChangeQueue, on the main loop,
// in the order the changes were made) and sends the container's MIDI value at the changed position
// through the transmission manager it was given, by the container's signal type:
//
//   0  control change  (controllerNumber, value, channel)
//   1  note on         (controllerNumber as the note, value as the velocity; never a note off)
//   2  program change  (controllerNumber; the value only decides whether it goes)
//   3  pitch bend      (value clamped to 16383)
//   other types send nothing.
//
// A value equal to the last one sent is skipped unless the container sends always or the data
// wrapper's broadcast policy is 2; a position without a MIDI value sends nothing and leaves the last
// value alone. Nothing here allocates or formats per change while debug lines are off.
//
// Main thread only.

#include "KTRangeContainerChangeQueue.h"

#include "KTNotificationCenter.h"

#include <optional>
#include <span>

class KTMidiAxisDataWrapper;
class KTMidiRangeContainer;
class KTTransmissionManager;

class KTRangeContainerMIDIMapping {
public:
    // Observes the process's container changes until destroyed.
    explicit KTRangeContainerMIDIMapping(KTTransmissionManager& transmissionManager,
                                         KTRangeContainerChangeQueue& changes = KTRangeContainerChangeQueue::defaultQueue());
    ~KTRangeContainerMIDIMapping();
    KTRangeContainerMIDIMapping(const KTRangeContainerMIDIMapping&) = delete;
    KTRangeContainerMIDIMapping& operator=(const KTRangeContainerMIDIMapping&) = delete;

    // The handler of one change: the change's position mapped and sent.
    void rangeContainerValueDidChange(const KTRangeContainerChange& change);
    // The mapping itself, for the position given (the container's current one when none is).
    static void handleRangeContainerValueDidChange(KTMidiRangeContainer& rangeContainer,
                                                   const KTMidiAxisDataWrapper* dataWrapper,
                                                   KTTransmissionManager& transmissionManager,
                                                   std::optional<std::span<const double>> changedPosition = std::nullopt);

private:
    KTTransmissionManager& transmissionManager_;
    KTRangeContainerChangeQueue::ObserverToken changes_;
    // Nothing posts these two; they are observed (and ignored) as the transports always did.
    KTObserverToken axis_;
    KTObserverToken wrapper_;
};
